// SHA-256 (FIPS 180-4) over bytes, and its hex text for query signatures.
#include "common/sha256.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "common/md5.h"

namespace {

// Per-round constants added in each of the 64 compression rounds, indexed by the round number t.
const std::uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// Big-endian word load: the bytes 01 02 03 04 give 0x01020304.
inline std::uint32_t LoadBig32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

inline void StoreBig32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

} // namespace

// Resets the chaining state, the bit count and the buffer fill, so calling Init after Final starts
// a fresh digest.
void Sha256::Init() {
    static const std::uint32_t initial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                             0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::memcpy(state_, initial, sizeof state_);
    bitCount_ = 0;
    used_ = 0;
}

void Sha256::ProcessBlock(const std::uint8_t* block) {
    std::uint32_t w[64];
    // The first 16 schedule words are the block read as big-endian words; the other 48 are derived
    // from them below.
    for (int t = 0; t < 16; ++t) {
        w[t] = LoadBig32(block + 4 * t);
    }
    for (int t = 16; t < 64; ++t) {
        const std::uint32_t s0 = std::rotr(w[t - 15], 7) ^ std::rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
        const std::uint32_t s1 = std::rotr(w[t - 2], 17) ^ std::rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
        // Each later word mixes four earlier ones; every sum wraps modulo 2^32 because the words
        // are uint32_t.
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    std::uint32_t e = state_[4], f = state_[5], g = state_[6], h = state_[7];
    // Each round computes t1 and t2 from the working words and shifts the words down by one place,
    // with a and e taking the new values.
    for (int t = 0; t < 64; ++t) {
        const std::uint32_t sum1 = std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25);
        const std::uint32_t choose = (e & f) ^ (~e & g);
        const std::uint32_t t1 = h + sum1 + choose + kRoundConstants[t] + w[t];
        const std::uint32_t sum0 = std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22);
        const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
        const std::uint32_t t2 = sum0 + majority;
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // Adding the working words back into state_ chains this block into the next one.
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
    state_[4] += e;
    state_[5] += f;
    state_[6] += g;
    state_[7] += h;
}

void Sha256::Update(const void* data, std::size_t size) {
    // An empty update returns before touching bitCount_ or the buffer.
    if (size == 0) {
        return;
    }
    const auto* in = static_cast<const std::uint8_t*>(data);
    bitCount_ += static_cast<std::uint64_t>(size) * 8;
    // A partly filled buffer is topped up first; e.g. used_ 60 with size 10 takes 4 bytes,
    // processes the full block, and passes 6 bytes on.
    if (used_ != 0) {
        const std::size_t take = std::min(size, 64 - used_);
        std::memcpy(buffer_ + used_, in, take);
        used_ += take;
        in += take;
        size -= take;
        if (used_ < 64) {
            return;
        }
        ProcessBlock(buffer_);
        used_ = 0;
    }
    // Whole blocks are hashed straight from the input without copying.
    for (; size >= 64; size -= 64, in += 64) {
        ProcessBlock(in);
    }
    // Fewer than 64 bytes remain, so the invariant used_ < 64 holds between calls.
    if (size > 0) {
        std::memcpy(buffer_, in, size);
        used_ = size;
    }
}

std::array<std::uint8_t, 32> Sha256::Final() {
    // The bit count is taken before padding, because the Update calls below add the padding and
    // length bytes to bitCount_ as well.
    const std::uint64_t bits = bitCount_;
    std::uint8_t length[8];
    StoreBig32(length, static_cast<std::uint32_t>(bits >> 32));
    StoreBig32(length + 4, static_cast<std::uint32_t>(bits));

    // 0x80, zeros up to 56 mod 64, then the big-endian bit count of the message alone.
    static const std::uint8_t padding[64] = {0x80};
    // With used_ 10, 46 bytes bring the fill to 56; with used_ 60, 60 bytes reach 120, which is 56
    // mod 64. The count never exceeds the 64-byte padding array.
    Update(padding, used_ < 56 ? 56 - used_ : 120 - used_);
    Update(length, sizeof length);

    std::array<std::uint8_t, 32> digest{};
    for (int i = 0; i < 8; ++i) {
        // Each state word is written big-endian, state_[0] first.
        StoreBig32(digest.data() + 4 * i, state_[i]);
    }
    return digest;
}

std::array<std::uint8_t, 32> Sha256::Digest(const std::vector<std::uint8_t>& bytes) {
    Sha256 sha;
    sha.Update(bytes);
    return sha.Final();
}

std::string Sha256Hex(const std::string& text) {
    if (text.empty()) {
        return std::string();
    }
    Sha256 sha;
    sha.Update(text.data(), text.size());
    const std::array<std::uint8_t, 32> digest = sha.Final();
    return HexOfBytes(digest.data(), digest.size());
}
