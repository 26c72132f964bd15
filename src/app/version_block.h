// The executable's version block: a 40-byte header followed by the fixed file
// information, whose file version holds four 16-bit parts.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

inline constexpr std::size_t kVersionBlockSize = 92;
inline constexpr std::size_t kFixedInfoOffset = 40;

constexpr std::array<unsigned char, kVersionBlockSize> BuildVersionBlock(unsigned major, unsigned minor, unsigned build,
                                                                         unsigned revision) {
    std::array<unsigned char, kVersionBlockSize> block{};
    auto put16 = [&block](std::size_t at, unsigned v) {
        block[at] = static_cast<unsigned char>(v & 0xFF);
        block[at + 1] = static_cast<unsigned char>((v >> 8) & 0xFF);
    };
    auto put32 = [&put16](std::size_t at, std::uint32_t v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    };
    put16(0, kVersionBlockSize); // length
    put16(2, 52);                // size of the fixed information
    put16(4, 0);                 // binary value
    const char key[] = "VS_VERSION_INFO";
    for (std::size_t i = 0; i < sizeof(key); ++i) {
        put16(6 + 2 * i, static_cast<unsigned char>(key[i])); // UTF-16 key with its terminator
    }
    const std::uint32_t ms = ((major & 0xFFFF) << 16) | (minor & 0xFFFF);
    const std::uint32_t ls = ((build & 0xFFFF) << 16) | (revision & 0xFFFF);
    put32(kFixedInfoOffset + 0, 0xFEEF04BD); // signature
    put32(kFixedInfoOffset + 4, 0x00010000); // structure version
    put32(kFixedInfoOffset + 8, ms);         // file version
    put32(kFixedInfoOffset + 12, ls);
    put32(kFixedInfoOffset + 16, ms); // product version
    put32(kFixedInfoOffset + 20, ls);
    put32(kFixedInfoOffset + 24, 0x3F); // flags mask
    put32(kFixedInfoOffset + 36, 1);    // file type: application
    return block;
}
