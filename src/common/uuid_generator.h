// Random identifier text in the form of a version-4 UUID, used for the client identity.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The 128-bit xorshift128+ state: two 64-bit words.
struct UuidRandomState {
    std::uint64_t first = 0;
    std::uint64_t second = 0;
};

// One xorshift128+ draw with the shift constants 23, 18 and 5.
std::uint64_t NextXorShift128Plus(UuidRandomState& state);

// Lays 16 bytes into "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx": the n-th x or y takes
// byte n/2, low nibble for even n and high nibble for odd n; a y becomes one of
// "89ab" by the nibble's two low bits.
std::string FormatUuidText(const std::uint8_t bytes[16]);

// Fills a buffer with random bytes; false when no random source is available.
using UuidSeedSource = bool (*)(void* buffer, std::size_t size);

// Seeds state from seed (first 8 bytes the first word, next 8 the second, both
// little-endian; a failed seed leaves the state as it was), draws two numbers and
// formats them as 16 little-endian bytes, first number first.
std::string MakeUuidTextFrom(UuidRandomState& state, UuidSeedSource seed);

// A new identifier from the process-wide state, seeded from the OS random source on
// every call; safe to call from any thread. 36 lower-case characters, no braces.
std::string MakeUuidText();
