// MD5 digests (RFC 1321) of files and memory buffers, returned as lower-case hex text.
// Packages of several GiB are hashed more than once, so the file path streams large blocks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

class CMd5 {
public:
    CMd5() { Init(); }

    // Starts a new digest; the object can be reused after Final.
    void Init();
    void Update(const void* data, std::size_t size);
    // Pads, appends the bit length and yields the 16 digest bytes; call Init before reusing.
    std::array<std::uint8_t, 16> Final();

private:
    std::uint32_t state_[4];
    std::uint32_t count_[2]; // bit count, low word first
    std::uint8_t buffer_[64];
};

// Size of each read of Md5OfFile, and of the one buffer it reuses for them.
inline constexpr std::size_t kMd5FileBlockSize = 1 << 20;

// The digest of the file's bytes as 32 lower-case hex digits; empty when the file
// cannot be opened or a read fails before its end.
std::string Md5OfFile(const std::string& path);

// The digest of size bytes at data as 32 lower-case hex digits.
std::string Md5OfBuffer(const void* data, std::size_t size);

// Lower-case hex text of size bytes, two digits per byte, shared by the digest texts.
std::string HexOfBytes(const void* bytes, std::size_t size);
