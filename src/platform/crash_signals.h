// The process's fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT): one
// callback runs, once per process, on the faulting thread's alternate signal
// stack; afterwards the process ends with the signal's default action, so that
// its exit status still names the signal.
#pragma once

#include <cstdint>

// What the kernel told about the fault.
struct CrashContext {
    int signal = 0;
    int code = 0;                          // si_code
    std::uintptr_t faultAddress = 0;       // si_addr: the address that was accessed
    std::uintptr_t instructionAddress = 0; // the faulting instruction (program counter)
    std::uintptr_t stackPointer = 0;
    std::uint64_t threadId = 0;
    const void* machineContext = nullptr; // the thread's ucontext_t
};

// Runs inside the signal handler. Anything but signal-safe calls must come after
// an ArmDeadline.
using CrashCallback = void (*)(const CrashContext& crash);

class CCrashSignals {
public:
    // Bytes of each alternate signal stack this layer sets up.
    static constexpr std::uint64_t kAlternateStackBytes = 256 * 1024;

    // Catches the fatal signals with callback, gives the calling thread an
    // alternate stack and, from now on, every thread the process starts. A fault
    // while the callback runs, on the same thread or another, ends the process
    // with the first signal; a fatal signal that another process sent ends it at
    // once, without the callback. Calling it again only replaces the callback.
    static bool Install(CrashCallback callback);

    // Gives the calling thread an alternate signal stack unless it has one of at
    // least kAlternateStackBytes; it is released when the thread ends.
    static bool EnsureThreadStack();

    // From inside the callback: the process ends with the crash's signal after
    // seconds, whatever the callback is doing then (a new call replaces the
    // previous time). Signal-safe.
    static void ArmDeadline(unsigned seconds);

    // From inside the callback: runs step(context) so that a fault inside it
    // (an unwinder reading a broken stack) comes back here as false instead of
    // ending the process. Signal-safe; not nested.
    static bool RunGuarded(void (*step)(void*), void* context);

    // Ends the process with signal's default action. Signal-safe.
    [[noreturn]] static void EndProcess(int signal);
};
