// MD5 (RFC 1321): an unrolled block core that reads whole 64-byte blocks straight
// from the caller's memory, and a file digest that streams the file in large reads.
#include "common/md5.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/simple_log.h"
#include "platform/file_stream.h"

namespace {

// Reads four bytes as a little-endian word. memcpy allows any alignment, which matters because
// blocks come straight from the caller's buffer. Big-endian hosts swap the result so the message
// words are the same on every host.
inline std::uint32_t LoadLittle32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) {
        v = __builtin_bswap32(v);
    }
    return v;
}

// The inverse of LoadLittle32: writes v as four bytes, least significant first. It is used for the
// length field and the digest bytes.
inline void StoreLittle32(std::uint8_t* p, std::uint32_t v) {
    if constexpr (std::endian::native == std::endian::big) {
        v = __builtin_bswap32(v);
    }
    std::memcpy(p, &v, sizeof v);
}

// The four round functions in forms that need the fewest dependent operations:
// F and G select bits with an xor/and/xor chain (G as two disjoint terms that are
// added, so the term without b can start early), H is a plain xor, I is the RFC form.
#define MD5_F(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
#define MD5_H(b, c, d) ((b) ^ (c) ^ (d))
#define MD5_I(b, c, d) ((c) ^ ((b) | ~(d)))

// One MD5 step: adds the round function, the message word and the constant to a, rotates left by
// s, then adds b. Callers shift the roles of a, b, c and d by one place each step, so no values
// move between variables.
#define MD5_STEP(f, a, b, c, d, x, t, s)                                                                               \
    a += f(b, c, d) + (x) + (t);                                                                                       \
    a = std::rotl(a, s) + (b);

// G(b,c,d) = (b & d) | (c & ~d); the two terms never share a bit, so they can be added.
#define MD5_STEP_G(a, b, c, d, x, t, s)                                                                                \
    a += ((c) & ~(d)) + (x) + (t);                                                                                     \
    a += (b) & (d);                                                                                                    \
    a = std::rotl(a, s) + (b);

// Runs the compression function over count whole blocks at data.
void ProcessBlocks(std::uint32_t state[4], const std::uint8_t* data, std::size_t count) {
    // Working copies of the chaining state, kept in locals across all blocks and written back to
    // state only after the last block.
    std::uint32_t a = state[0];
    std::uint32_t b = state[1];
    std::uint32_t c = state[2];
    std::uint32_t d = state[3];
    // Each pass consumes exactly 64 bytes, so count must be the number of whole blocks available
    // at data.
    for (; count > 0; --count, data += 64) {
        std::uint32_t x[16];
        for (int i = 0; i < 16; ++i) {
            x[i] = LoadLittle32(data + 4 * i);
        }
        // The block's starting state, added back after the 64 steps so that each block's output
        // depends on the state it started from.
        const std::uint32_t aa = a;
        const std::uint32_t bb = b;
        const std::uint32_t cc = c;
        const std::uint32_t dd = d;

        // Round one takes the message words in order 0 to 15. Rounds two to four take them in the
        // permuted orders listed, each round repeating its own four shift amounts.
        MD5_STEP(MD5_F, a, b, c, d, x[0], 0xd76aa478, 7)
        MD5_STEP(MD5_F, d, a, b, c, x[1], 0xe8c7b756, 12)
        MD5_STEP(MD5_F, c, d, a, b, x[2], 0x242070db, 17)
        MD5_STEP(MD5_F, b, c, d, a, x[3], 0xc1bdceee, 22)
        MD5_STEP(MD5_F, a, b, c, d, x[4], 0xf57c0faf, 7)
        MD5_STEP(MD5_F, d, a, b, c, x[5], 0x4787c62a, 12)
        MD5_STEP(MD5_F, c, d, a, b, x[6], 0xa8304613, 17)
        MD5_STEP(MD5_F, b, c, d, a, x[7], 0xfd469501, 22)
        MD5_STEP(MD5_F, a, b, c, d, x[8], 0x698098d8, 7)
        MD5_STEP(MD5_F, d, a, b, c, x[9], 0x8b44f7af, 12)
        MD5_STEP(MD5_F, c, d, a, b, x[10], 0xffff5bb1, 17)
        MD5_STEP(MD5_F, b, c, d, a, x[11], 0x895cd7be, 22)
        MD5_STEP(MD5_F, a, b, c, d, x[12], 0x6b901122, 7)
        MD5_STEP(MD5_F, d, a, b, c, x[13], 0xfd987193, 12)
        MD5_STEP(MD5_F, c, d, a, b, x[14], 0xa679438e, 17)
        MD5_STEP(MD5_F, b, c, d, a, x[15], 0x49b40821, 22)

        MD5_STEP_G(a, b, c, d, x[1], 0xf61e2562, 5)
        MD5_STEP_G(d, a, b, c, x[6], 0xc040b340, 9)
        MD5_STEP_G(c, d, a, b, x[11], 0x265e5a51, 14)
        MD5_STEP_G(b, c, d, a, x[0], 0xe9b6c7aa, 20)
        MD5_STEP_G(a, b, c, d, x[5], 0xd62f105d, 5)
        MD5_STEP_G(d, a, b, c, x[10], 0x02441453, 9)
        MD5_STEP_G(c, d, a, b, x[15], 0xd8a1e681, 14)
        MD5_STEP_G(b, c, d, a, x[4], 0xe7d3fbc8, 20)
        MD5_STEP_G(a, b, c, d, x[9], 0x21e1cde6, 5)
        MD5_STEP_G(d, a, b, c, x[14], 0xc33707d6, 9)
        MD5_STEP_G(c, d, a, b, x[3], 0xf4d50d87, 14)
        MD5_STEP_G(b, c, d, a, x[8], 0x455a14ed, 20)
        MD5_STEP_G(a, b, c, d, x[13], 0xa9e3e905, 5)
        MD5_STEP_G(d, a, b, c, x[2], 0xfcefa3f8, 9)
        MD5_STEP_G(c, d, a, b, x[7], 0x676f02d9, 14)
        MD5_STEP_G(b, c, d, a, x[12], 0x8d2a4c8a, 20)

        MD5_STEP(MD5_H, a, b, c, d, x[5], 0xfffa3942, 4)
        MD5_STEP(MD5_H, d, a, b, c, x[8], 0x8771f681, 11)
        MD5_STEP(MD5_H, c, d, a, b, x[11], 0x6d9d6122, 16)
        MD5_STEP(MD5_H, b, c, d, a, x[14], 0xfde5380c, 23)
        MD5_STEP(MD5_H, a, b, c, d, x[1], 0xa4beea44, 4)
        MD5_STEP(MD5_H, d, a, b, c, x[4], 0x4bdecfa9, 11)
        MD5_STEP(MD5_H, c, d, a, b, x[7], 0xf6bb4b60, 16)
        MD5_STEP(MD5_H, b, c, d, a, x[10], 0xbebfbc70, 23)
        MD5_STEP(MD5_H, a, b, c, d, x[13], 0x289b7ec6, 4)
        MD5_STEP(MD5_H, d, a, b, c, x[0], 0xeaa127fa, 11)
        MD5_STEP(MD5_H, c, d, a, b, x[3], 0xd4ef3085, 16)
        MD5_STEP(MD5_H, b, c, d, a, x[6], 0x04881d05, 23)
        MD5_STEP(MD5_H, a, b, c, d, x[9], 0xd9d4d039, 4)
        MD5_STEP(MD5_H, d, a, b, c, x[12], 0xe6db99e5, 11)
        MD5_STEP(MD5_H, c, d, a, b, x[15], 0x1fa27cf8, 16)
        MD5_STEP(MD5_H, b, c, d, a, x[2], 0xc4ac5665, 23)

        MD5_STEP(MD5_I, a, b, c, d, x[0], 0xf4292244, 6)
        MD5_STEP(MD5_I, d, a, b, c, x[7], 0x432aff97, 10)
        MD5_STEP(MD5_I, c, d, a, b, x[14], 0xab9423a7, 15)
        MD5_STEP(MD5_I, b, c, d, a, x[5], 0xfc93a039, 21)
        MD5_STEP(MD5_I, a, b, c, d, x[12], 0x655b59c3, 6)
        MD5_STEP(MD5_I, d, a, b, c, x[3], 0x8f0ccc92, 10)
        MD5_STEP(MD5_I, c, d, a, b, x[10], 0xffeff47d, 15)
        MD5_STEP(MD5_I, b, c, d, a, x[1], 0x85845dd1, 21)
        MD5_STEP(MD5_I, a, b, c, d, x[8], 0x6fa87e4f, 6)
        MD5_STEP(MD5_I, d, a, b, c, x[15], 0xfe2ce6e0, 10)
        MD5_STEP(MD5_I, c, d, a, b, x[6], 0xa3014314, 15)
        MD5_STEP(MD5_I, b, c, d, a, x[13], 0x4e0811a1, 21)
        MD5_STEP(MD5_I, a, b, c, d, x[4], 0xf7537e82, 6)
        MD5_STEP(MD5_I, d, a, b, c, x[11], 0xbd3af235, 10)
        MD5_STEP(MD5_I, c, d, a, b, x[2], 0x2ad7d2bb, 15)
        MD5_STEP(MD5_I, b, c, d, a, x[9], 0xeb86d391, 21)

        a += aa;
        b += bb;
        c += cc;
        d += dd;
    }
    // The state is stored only after all blocks; with count zero it is written back unchanged.
    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
}

#undef MD5_F
#undef MD5_H
#undef MD5_I
#undef MD5_STEP
#undef MD5_STEP_G

// Finishes md5 and returns its 16 bytes as 32 hex digits, so md5 needs Init before any further
// use.
std::string DigestText(CMd5& md5) {
    const std::array<std::uint8_t, 16> digest = md5.Final();
    return HexOfBytes(digest.data(), digest.size());
}

} // namespace

// The chaining values MD5 starts from and a zero bit count. The constructor calls this, and every
// reuse after Final must call it too.
void CMd5::Init() {
    state_[0] = 0x67452301;
    state_[1] = 0xefcdab89;
    state_[2] = 0x98badcfe;
    state_[3] = 0x10325476;
    count_[0] = 0;
    count_[1] = 0;
}

void CMd5::Update(const void* data, std::size_t size) {
    if (size == 0) {
        return;
    }
    const auto* in = static_cast<const std::uint8_t*>(data);
    // Bytes already waiting in buffer_, read from the bit count before it grows. After 70 bytes
    // the count is 560 bits, 560 >> 3 = 70, and 70 & 63 = 6.
    const std::size_t used = (count_[0] >> 3) & 63;

    // The bit count is 64 bits wide in two words; size may itself exceed 2^32.
    const auto lowBits = static_cast<std::uint32_t>(size << 3);
    // Adds the low 32 bits of the new bit count. A sum that wraps ends up smaller than what was
    // added, and that wrap carries one into the high word.
    count_[0] += lowBits;
    if (count_[0] < lowBits) {
        ++count_[1];
    }
    // size >> 29 equals (size * 8) >> 32, the part of the bit count above 32 bits. For size 2^30,
    // lowBits is 0 and the high word gains 2.
    count_[1] += static_cast<std::uint32_t>(size >> 29);

    // A partial buffer is filled first. If the input cannot complete it, the bytes are only stored
    // and no block is hashed.
    if (used != 0) {
        const std::size_t room = 64 - used;
        if (size < room) {
            std::memcpy(buffer_ + used, in, size);
            return;
        }
        std::memcpy(buffer_ + used, in, room);
        // The completed buffer is hashed before any whole blocks of the input, which keeps the
        // bytes in message order.
        ProcessBlocks(state_, buffer_, 1);
        in += room;
        size -= room;
    }
    const std::size_t whole = size / 64;
    if (whole > 0) {
        // Whole blocks are hashed in place from the caller's memory, without copying.
        ProcessBlocks(state_, in, whole);
        in += whole * 64;
        size -= whole * 64;
    }
    if (size > 0) {
        // The remainder, under 64 bytes, starts a fresh buffer. The next call finds its length
        // again from the bit count.
        std::memcpy(buffer_, in, size);
    }
}

std::array<std::uint8_t, 16> CMd5::Final() {
    std::uint8_t length[8];
    // The length is taken before padding because the padding Updates also advance the count, and
    // the appended length must cover only the message.
    StoreLittle32(length, count_[0]);
    StoreLittle32(length + 4, count_[1]);

    // 0x80, zeros up to 56 mod 64, then the bit count of the message alone.
    static const std::uint8_t padding[64] = {0x80};
    const std::size_t used = (count_[0] >> 3) & 63;
    // Pads so that buffered bytes reach 56 mod 64. With 10 bytes used the pad is 46 bytes; with 60
    // used it is 60 bytes, spilling into one more block. The 8-byte length then fills a block
    // exactly.
    Update(padding, used < 56 ? 56 - used : 120 - used);
    Update(length, sizeof length);

    std::array<std::uint8_t, 16> digest{};
    // The digest is the four state words in little-endian byte order, state_[0] first.
    for (int i = 0; i < 4; ++i) {
        StoreLittle32(digest.data() + 4 * i, state_[i]);
    }
    // Only the buffered bytes are cleared. state_ and count_ keep their finished values, which is
    // why Init must come before reuse.
    std::memset(buffer_, 0, sizeof buffer_);
    return digest;
}

std::string Md5OfFile(const std::string& path) {
    CFileStream file;
    int error = 0;
    if (!file.OpenRead(path, error)) {
        Log(1, "[ERROR] Md5OfFile: cannot open %s, error %d", path.c_str(), error);
        return std::string();
    }
    // Reads go straight into our block, with no stdio buffer in between.
    const std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[kMd5FileBlockSize]);

    CMd5 md5;
    // Counts the bytes hashed so far; it is used only in the failure message.
    unsigned long long total = 0;
    for (;;) {
        // A negative count is treated as a failed read.
        const std::int64_t got = file.Read(block.get(), kMd5FileBlockSize, error);
        if (got < 0) {
            // A failed read must not pass off the digest of the bytes before it as the file's.
            Log(1, "[ERROR] Md5OfFile: read failed after %llu bytes of %s, error %d", total, path.c_str(), error);
            return std::string();
        }
        md5.Update(block.get(), static_cast<std::size_t>(got));
        total += static_cast<unsigned long long>(got);
        // A short read, including one of zero bytes, ends the loop. A file whose size is a
        // multiple of the block size therefore ends with a further short read, and Update ignores
        // a zero size.
        if (static_cast<std::size_t>(got) < kMd5FileBlockSize) {
            break;
        }
    }
    return DigestText(md5);
}

// Size zero yields the digest of the empty message: Update returns at once and Final hashes the
// padding alone.
std::string Md5OfBuffer(const void* data, std::size_t size) {
    CMd5 md5;
    md5.Update(data, size);
    return DigestText(md5);
}

// Each byte becomes two digits, high nibble first, so 0x3a gives "3a". The string is sized up
// front and every position is overwritten.
std::string HexOfBytes(const void* bytes, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    const auto* in = static_cast<const std::uint8_t*>(bytes);
    std::string out(size * 2, '0');
    for (std::size_t i = 0; i < size; ++i) {
        out[2 * i] = digits[in[i] >> 4];
        out[2 * i + 1] = digits[in[i] & 15];
    }
    return out;
}
