// Identifier texts from xorshift128+ reseeded from the OS random source on every call.
#include "common/uuid_generator.h"

#include <mutex>

#include "platform/random_source.h"

namespace {

// The loop builds from p[7] down, so p[0] ends up as the lowest byte.
std::uint64_t LoadLittle64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) {
        v = (v << 8) | p[i];
    }
    return v;
}

void StoreLittle64(std::uint8_t* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) {
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

// Held across the seed and both draws, so concurrent callers do not share or interleave state
// updates.
std::mutex g_uuidLock;
UuidRandomState g_uuidState; // all zero until the first seed succeeds

} // namespace

std::uint64_t NextXorShift128Plus(UuidRandomState& state) {
    std::uint64_t x = state.first;
    const std::uint64_t y = state.second;
    state.first = y;
    x ^= x << 23;
    // The new second word mixes both old words. The result is the new second word plus the old
    // one, wrapping modulo 2^64.
    state.second = x ^ y ^ (x >> 18) ^ (y >> 5);
    return state.second + y;
}

std::string FormatUuidText(const std::uint8_t bytes[16]) {
    static const char digits[] = "0123456789abcdef";
    static const char variants[] = "89ab";
    std::string text = "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx";
    unsigned counter = 0;
    // The template has 31 placeholders, using nibbles 0 to 30; the high nibble of byte 15 is never
    // used. The '4' and the hyphens stay fixed.
    for (char& ch : text) {
        if (ch != 'x' && ch != 'y') {
            continue;
        }
        const std::uint8_t byte = bytes[counter / 2];
        const unsigned nibble = (counter % 2 == 0) ? (byte & 0x0f) : (byte >> 4);
        // A y keeps only the nibble's low two bits; e.g. nibble 0xE gives index 2, which is 'a'.
        ch = (ch == 'x') ? digits[nibble] : variants[nibble & 3];
        ++counter;
    }
    return text;
}

std::string MakeUuidTextFrom(UuidRandomState& state, UuidSeedSource seed) {
    std::uint8_t seedBytes[16];
    if (seed(seedBytes, sizeof seedBytes)) {
        state.first = LoadLittle64(seedBytes);
        state.second = LoadLittle64(seedBytes + 8);
    }
    std::uint8_t bytes[16];
    // The first draw fills bytes 0 to 7 and the second fills bytes 8 to 15, each stored
    // little-endian.
    StoreLittle64(bytes, NextXorShift128Plus(state));
    StoreLittle64(bytes + 8, NextXorShift128Plus(state));
    return FormatUuidText(bytes);
}

std::string MakeUuidText() {
    const std::lock_guard<std::mutex> guard(g_uuidLock);
    return MakeUuidTextFrom(g_uuidState, FillRandomBytes);
}
