// The prefix hasher: the digest it yields equals the file's whatever order the
// writes come in, after a resume, and never stands for bytes rewritten after they
// were read back.
#include "download/prefix_hasher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/md5.h"
#include "platform/package_file.h"
#include "tests/support/sandbox.h"

namespace ns_ZOR {
namespace {

using Ranges = std::vector<std::pair<std::int64_t, std::int64_t>>;

// Pseudo-random package bytes: a byte in the wrong place changes the digest.
std::string PackageBytes(std::size_t size, unsigned seed = 7) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random() & 0xFF);
    }
    return bytes;
}

// A package file of total zero bytes, written piece by piece like the engine does,
// every write reported to the hasher after it ended.
class CHashedFile {
public:
    CHashedFile(const CSandbox& sandbox, std::int64_t total) : path_(sandbox.Path("package.bin")) {
        WriteFileText(path_, std::string(static_cast<std::size_t>(total), '\0'));
        int error = 0;
        EXPECT_TRUE(file_.Open(path_, error)) << error;
    }
    const std::string& Path() const { return path_; }

    void Write(CPrefixHasher& hasher, std::int64_t offset, const std::string& bytes) {
        int error = 0;
        const bool ok = file_.WriteAt(offset, bytes.data(), static_cast<std::int64_t>(bytes.size()), false, error);
        EXPECT_TRUE(ok) << error;
        hasher.OnWrite(offset, static_cast<std::int64_t>(bytes.size()), ok);
    }
    // Changes the file without telling the hasher (an earlier run's bytes).
    void WriteUnreported(std::int64_t offset, const std::string& bytes) {
        int error = 0;
        EXPECT_TRUE(file_.WriteAt(offset, bytes.data(), static_cast<std::int64_t>(bytes.size()), false, error));
    }

private:
    std::string path_;
    CPackageFile file_;
};

// Waits (bounded) until the hasher has read at least bytes of the prefix back.
bool WaitForHashed(const CPrefixHasher& hasher, std::int64_t bytes) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (hasher.Hashed() < bytes) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

TEST(PrefixHasher, DigestEqualsTheFilesWhateverOrderThePiecesArriveIn) {
    // Pieces of uneven sizes (some larger than the hasher's read block), written in
    // file order, backwards, shuffled, and overlapping the way a split range can.
    constexpr std::int64_t kTotal = 3 * 1024 * 1024 + 4321;
    const std::string bytes = PackageBytes(static_cast<std::size_t>(kTotal));
    std::vector<std::pair<std::int64_t, std::int64_t>> pieces; // offset, size
    for (std::int64_t offset = 0, size = 1; offset < kTotal; offset += size, size = size * 3 + 4099) {
        pieces.emplace_back(offset, std::min(size, kTotal - offset));
    }
    struct Case {
        const char* name;
        std::vector<std::pair<std::int64_t, std::int64_t>> order;
    };
    std::vector<std::pair<std::int64_t, std::int64_t>> backwards(pieces.rbegin(), pieces.rend());
    std::vector<std::pair<std::int64_t, std::int64_t>> shuffled = pieces;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(11));
    std::vector<std::pair<std::int64_t, std::int64_t>> overlapping = shuffled;
    overlapping.emplace_back(kTotal - 70000, 50000); // the same bytes once more, ahead of the prefix
    const Case cases[] = {
        {"in order", pieces},
        {"backwards", backwards},
        {"shuffled", shuffled},
        {"overlapping rewrite ahead of the prefix", overlapping},
    };
    for (const Case& c : cases) {
        CSandbox sandbox;
        CHashedFile file(sandbox, kTotal);
        CPrefixHasher hasher;
        ASSERT_TRUE(hasher.Begin(file.Path(), kTotal, {}));
        for (const auto& [offset, size] : c.order) {
            file.Write(hasher, offset, bytes.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(size)));
        }
        EXPECT_EQ(hasher.Finish(), Md5OfBuffer(bytes.data(), bytes.size())) << c.name;
        EXPECT_EQ(Md5OfFile(file.Path()), Md5OfBuffer(bytes.data(), bytes.size())) << c.name;
    }
}

TEST(PrefixHasher, ManyWritersAtOnceGiveTheFilesDigest) {
    constexpr int kWriters = 8;
    constexpr std::int64_t kPiece = 96 * 1024 + 17;
    constexpr std::int64_t kTotal = kWriters * 12 * kPiece;
    const std::string bytes = PackageBytes(static_cast<std::size_t>(kTotal), 3);
    CSandbox sandbox;
    CHashedFile setup(sandbox, kTotal);
    CPrefixHasher hasher;
    ASSERT_TRUE(hasher.Begin(setup.Path(), kTotal, {}));
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            CPackageFile file;
            int error = 0;
            ASSERT_TRUE(file.Open(setup.Path(), error));
            const std::int64_t span = kTotal / kWriters;
            for (std::int64_t offset = w * span; offset < (w + 1) * span; offset += kPiece) {
                const bool ok = file.WriteAt(offset, bytes.data() + offset, kPiece, false, error);
                hasher.OnWrite(offset, kPiece, ok);
            }
        });
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    EXPECT_TRUE(hasher.Valid());
    EXPECT_EQ(hasher.Finish(), Md5OfBuffer(bytes.data(), bytes.size()));
}

TEST(PrefixHasher, ResumedFileIsHashedFromTheBytesItAlreadyHolds) {
    // An earlier run wrote everything but two ranges; this run fills them in.
    constexpr std::int64_t kTotal = 2 * 1024 * 1024;
    const std::string bytes = PackageBytes(static_cast<std::size_t>(kTotal), 5);
    const std::pair<std::int64_t, std::int64_t> missing[] = {{100000, 299999}, {1500000, kTotal - 1}};
    CSandbox sandbox;
    CHashedFile file(sandbox, kTotal);
    file.WriteUnreported(0, bytes.substr(0, 100000));
    file.WriteUnreported(300000, bytes.substr(300000, 1200000));
    const Ranges present = {{0, 99999}, {300000, 1499999}};
    CPrefixHasher hasher;
    ASSERT_TRUE(hasher.Begin(file.Path(), kTotal, present));
    ASSERT_TRUE(WaitForHashed(hasher, 100000)); // the cached prefix is read while the rest arrives
    EXPECT_EQ(hasher.Hashed(), 100000);
    for (const auto& [from, to] : missing) {
        file.Write(hasher, from, bytes.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from + 1)));
    }
    EXPECT_EQ(hasher.Finish(), Md5OfBuffer(bytes.data(), bytes.size()));
}

TEST(PrefixHasher, TailNobodyReportedIsReadAsTheFileHoldsItAtTheEnd) {
    // The last range's report is lost (or it was written before Begin): the
    // digest still covers the bytes the file holds.
    constexpr std::int64_t kTotal = 1024 * 1024 + 3;
    const std::string bytes = PackageBytes(static_cast<std::size_t>(kTotal), 9);
    CSandbox sandbox;
    CHashedFile file(sandbox, kTotal);
    CPrefixHasher hasher;
    ASSERT_TRUE(hasher.Begin(file.Path(), kTotal, {}));
    file.Write(hasher, 0, bytes.substr(0, 500000));
    file.WriteUnreported(500000, bytes.substr(500000));
    EXPECT_EQ(hasher.Finish(), Md5OfBuffer(bytes.data(), bytes.size()));
}

TEST(PrefixHasher, BytesChangedAfterTheyWereReadBackDropTheDigest) {
    // A range written again after it was hashed (a restart over bytes thought lost,
    // a write that failed half-way over them): the running digest no longer
    // describes the file, so there is none and the check reads the whole file.
    constexpr std::int64_t kTotal = 1024 * 1024;
    const std::string bytes = PackageBytes(static_cast<std::size_t>(kTotal), 13);
    struct Case {
        const char* name;
        bool writeSucceeds;
    };
    const Case cases[] = {{"rewritten", true}, {"failed write over hashed bytes", false}};
    for (const Case& c : cases) {
        CSandbox sandbox;
        CHashedFile file(sandbox, kTotal);
        CPrefixHasher hasher;
        ASSERT_TRUE(hasher.Begin(file.Path(), kTotal, {}));
        file.Write(hasher, 0, bytes.substr(0, 400000));
        ASSERT_TRUE(WaitForHashed(hasher, 400000)) << c.name;
        // Different bytes land on the hashed prefix.
        file.WriteUnreported(1000, std::string(5000, 'Z'));
        hasher.OnWrite(1000, 5000, c.writeSucceeds);
        file.Write(hasher, 400000, bytes.substr(400000));
        EXPECT_FALSE(hasher.Valid()) << c.name;
        EXPECT_EQ(hasher.Finish(), "") << c.name;
    }
}

TEST(PrefixHasher, FailedWriteAheadOfThePrefixIsHashedOnlyOnceWrittenAgain) {
    // A write that failed leaves garbage where it landed; the range is fetched again
    // and its new write is what the digest covers.
    constexpr std::int64_t kTotal = 1024 * 1024;
    const std::string bytes = PackageBytes(static_cast<std::size_t>(kTotal), 17);
    CSandbox sandbox;
    CHashedFile file(sandbox, kTotal);
    CPrefixHasher hasher;
    ASSERT_TRUE(hasher.Begin(file.Path(), kTotal, {}));
    file.WriteUnreported(600000, std::string(1000, 'Q'));
    hasher.OnWrite(600000, 200000, false);
    file.Write(hasher, 0, bytes.substr(0, 600000));
    ASSERT_TRUE(WaitForHashed(hasher, 600000));
    EXPECT_EQ(hasher.Hashed(), 600000); // the failed bytes are not taken as present
    file.Write(hasher, 600000, bytes.substr(600000));
    EXPECT_TRUE(hasher.Valid());
    EXPECT_EQ(hasher.Finish(), Md5OfBuffer(bytes.data(), bytes.size()));
}

TEST(PrefixHasher, NoDigestWithoutAFileToRead) {
    CSandbox sandbox;
    {
        // The file is shorter than the package: the tail cannot be read.
        CHashedFile file(sandbox, 1000);
        CPrefixHasher hasher;
        ASSERT_TRUE(hasher.Begin(file.Path(), 5000, {}));
        EXPECT_EQ(hasher.Finish(), "");
    }
    {
        CPrefixHasher hasher;
        EXPECT_FALSE(hasher.Begin(sandbox.Path("absent.bin"), 5000, {}));
        EXPECT_EQ(hasher.Finish(), "");
    }
    {
        CPrefixHasher hasher;
        EXPECT_EQ(hasher.Finish(), ""); // never begun
    }
}

} // namespace
} // namespace ns_ZOR
