// SHA-256 (FIPS 180-4), used to sign host-resolution queries.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class Sha256 {
public:
    Sha256() { Init(); }

    // Starts a new digest; the object can be reused after Final.
    void Init();
    void Update(const void* data, std::size_t size);
    void Update(const std::vector<std::uint8_t>& bytes) { Update(bytes.data(), bytes.size()); }
    // Pads, appends the bit length and yields the 32 digest bytes (each word big-endian).
    std::array<std::uint8_t, 32> Final();

    // The digest of a whole byte vector.
    static std::array<std::uint8_t, 32> Digest(const std::vector<std::uint8_t>& bytes);

private:
    void ProcessBlock(const std::uint8_t* block);

    std::uint32_t state_[8];
    std::uint64_t bitCount_;
    std::uint8_t buffer_[64];
    std::size_t used_;
};

// The digest of the text's bytes as 64 lower-case hex digits; an empty text yields an
// empty result rather than the digest of no bytes.
std::string Sha256Hex(const std::string& text);
