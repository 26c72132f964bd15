// MD5 and SHA-256 digests against published vectors, file digests across read-block
// edges, and the layout and seeding of identifier texts.
#include <cstdio>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/md5.h"
#include "common/sha256.h"
#include "common/uuid_generator.h"
#include "tests/support/sandbox.h"

namespace {

// A null digest means that algorithm has no published value for the input, and that algorithm's
// test skips the entry.
struct DigestCase {
    std::string input;
    const char* md5;
    const char* sha256;
};

// RFC 1321 and FIPS 180-4 examples, plus runs of 'a' on each side of the padding
// edges (55/56 bytes leave no room for the length, 64 is one whole block).
std::vector<DigestCase> DigestCases() {
    // The last entry, a million 'a', also runs through a long series of whole blocks.
    return {
        {"", "d41d8cd98f00b204e9800998ecf8427e", nullptr},
        {"a", "0cc175b9c0f1b6a831c399e269772661", nullptr},
        {"abc", "900150983cd24fb0d6963f7d28e17f72", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0", nullptr},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b", nullptr},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f", nullptr},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a", nullptr},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", nullptr,
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopq"
         "rstu",
         nullptr, "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65",
         "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218",
         "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(57, 'a'), "652b906d60af96844ebd21b674f35e93",
         "f13b2d724659eb3bf47f2dd6af1accc87b81f09f59f2b75e5c0bed6589dfe8c6"},
        {std::string(63, 'a'), "b06521f39153d618550606be297466d5",
         "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {std::string(64, 'a'), "014842d480b571495a4a0363793f7367",
         "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435",
         "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
        {std::string(119, 'a'), "8a7bd0732ed6a28ce75f6dabc90e1613",
         "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
        {std::string(120, 'a'), "5f61c0ccad4cac44c75ff505e1f1e537",
         "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
        {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21",
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
}

std::string Label(const std::string& input) {
    // Short inputs print quoted and longer ones by size, for example 55 'a' prints as "55 bytes",
    // so failure messages stay readable.
    return input.size() <= 20 ? "\"" + input + "\"" : std::to_string(input.size()) + " bytes";
}

// Bytes that differ at every position, so a dropped, repeated or shifted block shows.
std::vector<std::uint8_t> PatternBytes(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    // A linear congruential step modulo 2^32 through uint32 wraparound. The top byte is kept, as
    // the low bits of such a step repeat with short periods.
    std::uint32_t v = 0x12345678;
    for (std::uint8_t& b : bytes) {
        v = v * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(v >> 24);
    }
    return bytes;
}

// Feeds the bytes in pieces of chunk, the last piece shorter: 300 bytes in chunks of 130 go in as
// 130, 130 and 40.
template <typename Hasher> std::string ChunkedHex(const std::vector<std::uint8_t>& bytes, std::size_t chunk) {
    Hasher hasher;
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
        hasher.Update(bytes.data() + at, std::min(chunk, bytes.size() - at));
    }
    const auto digest = hasher.Final();
    return HexOfBytes(digest.data(), digest.size());
}

class Md5 : public ::testing::Test {
protected:
    // Writes the bytes to a sandbox file and returns its path. A failed open records a test
    // failure but still returns the path, so the caller goes on.
    std::string WriteBytes(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const std::string path = sandbox_.Path(name);
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr) {
            ADD_FAILURE() << "cannot create " << path;
            return path;
        }
        // fwrite is skipped for no bytes; the open alone leaves an empty file.
        if (!bytes.empty()) {
            EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
        }
        // fclose is checked because it flushes the buffered bytes, so a failed flush shows here.
        EXPECT_EQ(std::fclose(file), 0);
        return path;
    }

    CSandbox sandbox_{false};
};

TEST_F(Md5, MatchesPublishedDigests) {
    for (const DigestCase& c : DigestCases()) {
        if (c.md5 != nullptr) {
            EXPECT_EQ(Md5OfBuffer(c.input.data(), c.input.size()), c.md5) << Label(c.input);
        }
    }
}

TEST_F(Md5, PiecewiseUpdatesEqualOneCall) {
    const std::vector<std::uint8_t> bytes = PatternBytes(300);
    const std::string whole = Md5OfBuffer(bytes.data(), bytes.size());
    // Chunk sizes 1 to 130 cover pieces smaller than, equal to and larger than the 64-byte block,
    // up to two whole blocks.
    for (std::size_t chunk = 1; chunk <= 130; ++chunk) {
        EXPECT_EQ(ChunkedHex<CMd5>(bytes, chunk), whole) << "chunk " << chunk;
    }
    CMd5 reused;
    reused.Update("junk", 4);
    reused.Final();
    // Init after Final restarts the hasher, so the earlier "junk" must not show in the digest of
    // "abc".
    reused.Init();
    reused.Update("abc", 3);
    const auto digest = reused.Final();
    EXPECT_EQ(HexOfBytes(digest.data(), digest.size()), "900150983cd24fb0d6963f7d28e17f72");
}

TEST_F(Md5, EqualsBufferDigestAcrossReadBlockEdges) {
    // Sizes on each side of the file reader's block size, plus one ending 63 bytes past two whole
    // read blocks.
    const std::size_t sizes[] = {
        0, 1, kMd5FileBlockSize - 1, kMd5FileBlockSize, kMd5FileBlockSize + 1, 2 * kMd5FileBlockSize + 63};
    for (const std::size_t size : sizes) {
        const std::vector<std::uint8_t> bytes = PatternBytes(size);
        const std::string path = WriteBytes("file-" + std::to_string(size), bytes);
        EXPECT_EQ(Md5OfFile(path), Md5OfBuffer(bytes.data(), bytes.size())) << size << " bytes";
    }
}

TEST_F(Md5, EmptyFileHasTheDigestOfNoBytes) {
    // An empty file gives the MD5 of no bytes, the first published vector, and not empty text.
    EXPECT_EQ(Md5OfFile(WriteBytes("empty", {})), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST_F(Md5, UnreadableFileYieldsEmptyText) {
    // A missing file or an empty path gives empty text instead of a digest.
    EXPECT_EQ(Md5OfFile(sandbox_.Path("missing")), "");
    EXPECT_EQ(Md5OfFile(""), "");
    // A folder opens but every read fails: that must not pass as the digest of no bytes.
    EXPECT_EQ(Md5OfFile(sandbox_.Root()), "");
}

TEST(Sha256, MatchesPublishedDigests) {
    for (const DigestCase& c : DigestCases()) {
        if (c.sha256 != nullptr) {
            // Both the text helper and the byte-vector digest must give the published value.
            EXPECT_EQ(Sha256Hex(c.input), c.sha256) << Label(c.input);
            const std::vector<std::uint8_t> bytes(c.input.begin(), c.input.end());
            const auto digest = Sha256::Digest(bytes);
            EXPECT_EQ(HexOfBytes(digest.data(), digest.size()), c.sha256) << Label(c.input);
        }
    }
}

TEST(Sha256, EmptyTextYieldsEmptyResultButTheClassHashesNoBytes) {
    // Sha256Hex answers empty text for empty input, while Sha256::Digest hashes zero bytes. One
    // NUL byte is hashed normally, so emptiness is judged by length.
    EXPECT_EQ(Sha256Hex(""), "");
    const auto digest = Sha256::Digest({});
    EXPECT_EQ(HexOfBytes(digest.data(), digest.size()),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256Hex(std::string(1, '\0')), "6e340b9cffb37a989ca544e6bb780a2c78901d3fb33738768511a30617afa01d");
}

TEST(Sha256, PiecewiseUpdatesEqualOneCall) {
    const std::vector<std::uint8_t> bytes = PatternBytes(300);
    const auto whole = Sha256::Digest(bytes);
    for (std::size_t chunk = 1; chunk <= 130; ++chunk) {
        EXPECT_EQ(ChunkedHex<Sha256>(bytes, chunk), HexOfBytes(whole.data(), whole.size())) << "chunk " << chunk;
    }
}

// A seed source that always fails, to show MakeUuidTextFrom keeps the state it has.
bool SeedUnavailable(void*, std::size_t) {
    return false;
}

// Fills the buffer with 0, 1, 2, ... so the seeded state is fixed and the resulting text can be
// pinned.
bool SeedCounting(void* buffer, std::size_t size) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    for (std::size_t i = 0; i < size; ++i) {
        out[i] = static_cast<std::uint8_t>(i);
    }
    return true;
}

// Checks the 36-character form: dashes at 8, 13, 18 and 23, lowercase hex elsewhere, '4' at 14,
// and one of 8, 9, a, b at 19.
void ExpectUuidShape(const std::string& text) {
    ASSERT_EQ(text.size(), 36u) << text;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            EXPECT_EQ(text[i], '-') << text;
        } else {
            EXPECT_NE(std::string("0123456789abcdef").find(text[i]), std::string::npos) << text;
        }
    }
    EXPECT_EQ(text[14], '4') << text;
    EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos) << text;
}

TEST(UuidText, LaysNibblesLowFirstIntoTheTemplate) {
    std::uint8_t counting[16];
    for (int i = 0; i < 16; ++i) {
        // Byte i holds nibble 2i in its low half and 2i+1 in its high half (byte 0 is 0x10, byte 1
        // is 0x32), so reading low nibble first yields 0, 1, 2, ... in order.
        counting[i] = static_cast<std::uint8_t>((((2 * i + 1) % 16) << 4) | ((2 * i) % 16));
    }
    // The fixed '4' takes no nibble, so c follows it. The variant place turns nibble 15 (f) into
    // b. The 31 hex places use nibbles 0 to 30, leaving the high nibble of byte 15 unused.
    EXPECT_EQ(FormatUuidText(counting), "01234567-89ab-4cde-b012-3456789abcde");

    // The y digit is the 16th nibble: the high nibble of byte 7, reduced to its two low bits.
    struct Case {
        std::uint8_t nibble;
        char variant;
    };
    // The variant digit is 8 plus the nibble's two low bits: 0x4 gives 8 and 0xe gives a.
    const Case cases[] = {{0x0, '8'}, {0x1, '9'}, {0x2, 'a'}, {0x3, 'b'}, {0x4, '8'}, {0xe, 'a'}, {0xf, 'b'}};
    for (const Case& c : cases) {
        std::uint8_t bytes[16] = {};
        bytes[7] = static_cast<std::uint8_t>((c.nibble << 4) | 0x0f);
        const std::string text = FormatUuidText(bytes);
        EXPECT_EQ(text[19], c.variant) << int(c.nibble);
        // The low nibble 0xf of byte 7 is nibble 14 and lands at place 17 just before the dash,
        // confirming the low half comes first.
        EXPECT_EQ(text[17], 'f') << int(c.nibble);
    }
}

TEST(UuidText, XorShiftUsesShifts23And18And5) {
    UuidRandomState state{1, 2};
    // Traced: x = 1 ^ (1 << 23) = 0x800001 and y = 2. first becomes 2, and second becomes x ^ y ^
    // (x >> 18) ^ (y >> 5) = 0x800001 ^ 2 ^ 0x20 ^ 0 = 0x800023. The result is second + y =
    // 0x800025.
    EXPECT_EQ(NextXorShift128Plus(state), 0x800025u);
    EXPECT_EQ(state.first, 2u);
    EXPECT_EQ(state.second, 0x800023u);
    // Second call: x = 2 ^ 0x1000000 = 0x1000002 and y = 0x800023 give second 0x1840060 and result
    // 0x1840060 + 0x800023 = 0x2040083.
    EXPECT_EQ(NextXorShift128Plus(state), 0x2040083u);
    EXPECT_EQ(state.first, 0x800023u);
    EXPECT_EQ(state.second, 0x1840060u);

    UuidRandomState high{0xffffffffffffffffu, 0x8000000000000001u};
    EXPECT_EQ(NextXorShift128Plus(high), 0x04000000007fffe2u); // the sum wraps modulo 2^64
    // 0x84000000007fffe1 + 0x8000000000000001 exceeds 2^64 and drops its carry, giving the result
    // checked above.
    EXPECT_EQ(high.second, 0x84000000007fffe1u);
}

TEST(UuidText, SeedsLittleEndianAndKeepsTheStateWhenTheSourceFails) {
    UuidRandomState zero;
    // With the seed failing, the zero state stays as it was, so both calls give the same text with
    // only the fixed '4' and variant '8' set.
    EXPECT_EQ(MakeUuidTextFrom(zero, SeedUnavailable), "00000000-0000-4000-8000-000000000000");
    EXPECT_EQ(MakeUuidTextFrom(zero, SeedUnavailable), "00000000-0000-4000-8000-000000000000");

    UuidRandomState state{123, 456};
    // A working seed replaces the state before the text is drawn, so the starting values 123 and
    // 456 play no part in this text.
    EXPECT_EQ(MakeUuidTextFrom(state, SeedCounting), "8818b541-d25e-4f79-9e02-55657bc4db91");
    EXPECT_EQ(state.first, 0x8a71d82109517880u);
    EXPECT_EQ(state.second, 0x0729fcaa6c13d98eu);
    // Without a new seed the generator continues from where it stood.
    EXPECT_EQ(MakeUuidTextFrom(state, SeedUnavailable), "42749169-912e-4f05-a643-ac1f24f01bf8");
    // A fresh seed replaces the state, so the same seed gives the same text again.
    EXPECT_EQ(MakeUuidTextFrom(state, SeedCounting), "8818b541-d25e-4f79-9e02-55657bc4db91");
}

TEST(UuidText, ConcurrentCallsGiveWellFormedDistinctTexts) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 500;
    std::vector<std::vector<std::string>> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread appends only to its own list, and made is sized before any thread starts, so
        // the lists need no lock.
        threads.emplace_back([&made, t] {
            for (int i = 0; i < kPerThread; ++i) {
                made[t].push_back(MakeUuidText());
            }
        });
    }
    for (std::thread& thread : threads) {
        // All threads are joined before the lists are read.
        thread.join();
    }
    std::set<std::string> distinct;
    for (const auto& list : made) {
        for (const std::string& text : list) {
            ExpectUuidShape(text);
            distinct.insert(text);
        }
    }
    // 4 threads of 500 calls each: all 2000 texts must be well formed and distinct.
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads * kPerThread));
}

} // namespace
