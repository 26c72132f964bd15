// The faulting thread's registers from its signal context (ucontext_t).
#pragma once

#include <cstdint>

class CSignalSafeWriter;

std::uintptr_t ContextInstructionAddress(const void* machineContext);
std::uintptr_t ContextStackPointer(const void* machineContext);
// One "  name 0x..." line per general register. Signal-safe.
void WriteRegisters(CSignalSafeWriter& out, const void* machineContext);
