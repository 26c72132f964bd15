// Register sets of the machines the program is built for.
#include "platform/linux/crash_registers.h"

#include <ucontext.h>

#include "platform/linux/signal_safe_writer.h"

namespace {

// Casts the opaque context pointer that an SA_SIGINFO handler receives as its third argument.
// Every caller below checks for null before calling it.
const ucontext_t* Context(const void* machineContext) {
    return static_cast<const ucontext_t*>(machineContext);
}

} // namespace

#if defined(__x86_64__)

// On x86_64 the program counter is the REG_RIP slot of gregs. A null context gives 0, and the
// crash handler then uses the fault address as the instruction address instead.
std::uintptr_t ContextInstructionAddress(const void* machineContext) {
    return machineContext ? static_cast<std::uintptr_t>(Context(machineContext)->uc_mcontext.gregs[REG_RIP]) : 0;
}

std::uintptr_t ContextStackPointer(const void* machineContext) {
    return machineContext ? static_cast<std::uintptr_t>(Context(machineContext)->uc_mcontext.gregs[REG_RSP]) : 0;
}

// Writes one line per gregs slot: two spaces, the name, a space, the value through Address, and a
// newline. A null context writes nothing.
void WriteRegisters(CSignalSafeWriter& out, const void* machineContext) {
    if (machineContext == nullptr) {
        return;
    }
    // In the order of the kernel's register array (REG_R8 = 0 ... REG_CR2).
    static const char* const kNames[NGREG] = {"r8",  "r9",  "r10",    "r11", "r12",    "r13",     "r14", "r15",
                                              "rdi", "rsi", "rbp",    "rbx", "rdx",    "rax",     "rcx", "rsp",
                                              "rip", "efl", "csgsfs", "err", "trapno", "oldmask", "cr2"};
    const greg_t* registers = Context(machineContext)->uc_mcontext.gregs;
    // kNames must stay in gregs index order, so that kNames[i] names registers[i]; for example, i
    // = 16 is REG_RIP and prints as "rip".
    for (int i = 0; i < NGREG; ++i) {
        out.Text("  ").Text(kNames[i]).Char(' ').Address(static_cast<std::uintptr_t>(registers[i])).Char('\n');
    }
}

#elif defined(__aarch64__)

// On aarch64 the program counter and stack pointer are named fields of uc_mcontext, not entries of
// a register array.
std::uintptr_t ContextInstructionAddress(const void* machineContext) {
    return machineContext ? static_cast<std::uintptr_t>(Context(machineContext)->uc_mcontext.pc) : 0;
}

std::uintptr_t ContextStackPointer(const void* machineContext) {
    return machineContext ? static_cast<std::uintptr_t>(Context(machineContext)->uc_mcontext.sp) : 0;
}

// Writes x0 to x30 from regs, each named by its index through Dec, so i = 29 prints "  x29 ". Then
// it writes sp, pc, pstate and fault_address, which are separate fields outside regs.
void WriteRegisters(CSignalSafeWriter& out, const void* machineContext) {
    if (machineContext == nullptr) {
        return;
    }
    const auto& context = Context(machineContext)->uc_mcontext;
    for (int i = 0; i < 31; ++i) {
        out.Text("  x").Dec(static_cast<std::uint64_t>(i)).Char(' ').Address(context.regs[i]).Char('\n');
    }
    out.Text("  sp ").Address(context.sp).Char('\n');
    out.Text("  pc ").Address(context.pc).Char('\n');
    out.Text("  pstate ").Address(context.pstate).Char('\n');
    out.Text("  fault_address ").Address(context.fault_address).Char('\n');
}

#elif defined(__i386__)

// On i386 the program counter is the REG_EIP slot of gregs. A null context gives 0.
std::uintptr_t ContextInstructionAddress(const void* machineContext) {
    return machineContext ? static_cast<std::uintptr_t>(Context(machineContext)->uc_mcontext.gregs[REG_EIP]) : 0;
}

std::uintptr_t ContextStackPointer(const void* machineContext) {
    return machineContext ? static_cast<std::uintptr_t>(Context(machineContext)->uc_mcontext.gregs[REG_ESP]) : 0;
}

void WriteRegisters(CSignalSafeWriter& out, const void* machineContext) {
    if (machineContext == nullptr) {
        return;
    }
    // Names in i386 gregs index order, from REG_GS at 0 to REG_SS. The loop below pairs them with
    // the array by position.
    static const char* const kNames[NGREG] = {"gs",  "fs",  "es",     "ds",  "edi", "esi", "ebp", "esp",  "ebx", "edx",
                                              "ecx", "eax", "trapno", "err", "eip", "cs",  "efl", "uesp", "ss"};
    const greg_t* registers = Context(machineContext)->uc_mcontext.gregs;
    for (int i = 0; i < NGREG; ++i) {
        out.Text("  ").Text(kNames[i]).Char(' ').Address(static_cast<std::uintptr_t>(registers[i])).Char('\n');
    }
}

#else

// Other machines: the dump carries no registers, and the fault address stands
// in for the program counter.
std::uintptr_t ContextInstructionAddress(const void*) {
    // With no register layout known here, 0 makes the crash handler fall back to the fault
    // address.
    return 0;
}
std::uintptr_t ContextStackPointer(const void*) {
    return 0;
}
// Writes nothing, so the dump has no register section on these machines.
void WriteRegisters(CSignalSafeWriter&, const void*) {}

#endif
