// The kernel's cryptographic random source.
#pragma once

#include <cstddef>

// Fills buffer with size random bytes; false when the source is unavailable.
bool FillRandomBytes(void* buffer, std::size_t size);
