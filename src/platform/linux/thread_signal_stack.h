// Alternate signal stacks for every thread: the calling thread on request, and
// each thread started through pthread_create once enabled, so that a thread
// whose own stack overflowed can still run the crash handler.
#pragma once

#include <cstddef>

// Gives the calling thread an alternate stack of bytes unless it has one at
// least that large already; the stack is released when the thread ends.
bool EnsureThreadSignalStack(std::size_t bytes);

// From now on every new thread gets its alternate stack before its own code runs.
void EnableThreadSignalStacks();
