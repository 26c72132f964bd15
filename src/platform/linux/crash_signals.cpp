// Fatal signal handling: one handler for the five fault signals, run once, on
// the alternate stack, and the end of the process with the signal's own action.
#include "platform/crash_signals.h"

#include <atomic>
#include <csetjmp>
#include <csignal>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/linux/crash_registers.h"
#include "platform/linux/thread_signal_stack.h"

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
// The first deadline, armed when a crash is caught; the callback may set another.
constexpr unsigned kFirstDeadlineSeconds = 10;

std::atomic<CrashCallback> g_callback{nullptr};
// The kernel id of the thread handling the crash (0 while none does).
std::atomic<long> g_owner{0};
std::atomic<int> g_signal{0};
// Where a fault inside a guarded step of the handling thread returns to.
sigjmp_buf g_guard;
std::atomic<bool> g_guardArmed{false};

long ThreadId() {
    return ::syscall(SYS_gettid);
}

void OnDeadline(int) {
    const int signal = g_signal.load();
    CCrashSignals::EndProcess(signal != 0 ? signal : SIGABRT);
}

void OnFatalSignal(int signal, siginfo_t* info, void* context) {
    const bool fromKernel = info != nullptr && info->si_code > 0;
    // A fault signal that another process sent is no crash of this one.
    if (info != nullptr && !fromKernel && info->si_pid != ::getpid()) {
        CCrashSignals::EndProcess(signal);
    }
    const long self = ThreadId();
    long expected = 0;
    if (!g_owner.compare_exchange_strong(expected, self)) {
        if (expected == self) {
            if (g_guardArmed.exchange(false)) {
                siglongjmp(g_guard, 1);
            }
            // A fault inside the handler: the first crash is what the process dies of.
            CCrashSignals::EndProcess(g_signal.load() != 0 ? g_signal.load() : signal);
        }
        // Another thread is handling a crash and ends the process, at the latest
        // at its deadline; this thread must not run on.
        for (;;) {
            ::pause();
        }
    }
    g_signal.store(signal);
    CCrashSignals::ArmDeadline(kFirstDeadlineSeconds);

    const CrashCallback callback = g_callback.load();
    if (callback != nullptr) {
        CrashContext crash;
        crash.signal = signal;
        crash.code = info != nullptr ? info->si_code : 0;
        // si_addr is the faulting address only for signals the kernel raised.
        crash.faultAddress = fromKernel ? reinterpret_cast<std::uintptr_t>(info->si_addr) : 0;
        crash.instructionAddress = ContextInstructionAddress(context);
        if (crash.instructionAddress == 0) {
            crash.instructionAddress = crash.faultAddress;
        }
        crash.stackPointer = ContextStackPointer(context);
        crash.threadId = static_cast<std::uint64_t>(self);
        crash.machineContext = context;
        callback(crash);
    }
    CCrashSignals::EndProcess(signal);
}

} // namespace

bool CCrashSignals::Install(CrashCallback callback) {
    g_callback.store(callback);
    EnableThreadSignalStacks();
    bool ok = EnsureThreadStack();
    struct sigaction action {};
    action.sa_sigaction = &OnFatalSignal;
    // SA_NODEFER: a fault inside the handler with the crash's own signal (the
    // unwinder reading a broken stack) reaches the handler again, which returns
    // to the guarded step or ends the process with the first signal; without it
    // the kernel would end the process at once, before the dump is complete.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (const int signal : kFatalSignals) {
        ok = ::sigaction(signal, &action, nullptr) == 0 && ok;
    }
    return ok;
}

bool CCrashSignals::EnsureThreadStack() {
    return EnsureThreadSignalStack(kAlternateStackBytes);
}

void CCrashSignals::ArmDeadline(unsigned seconds) {
    struct sigaction action {};
    action.sa_handler = &OnDeadline;
    action.sa_flags = SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGALRM, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGALRM);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::alarm(seconds);
}

bool CCrashSignals::RunGuarded(void (*step)(void*), void* context) {
    if (sigsetjmp(g_guard, 1) != 0) {
        return false;
    }
    g_guardArmed.store(true);
    step(context);
    g_guardArmed.store(false);
    return true;
}

void CCrashSignals::EndProcess(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::syscall(SYS_tgkill, ::getpid(), ThreadId(), signal);
    // Not reached: the five signals end the process by default.
    ::_exit(128 + signal);
}
