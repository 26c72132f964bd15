// The temporary package file: trailer encoding and its acceptance rules, writes
// from many threads and after closing, cutting the trailer and the final rename
// while real processes keep the file busy.
#include "download/cache_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "common/path_utils.h"
#include "common/simple_log.h"
#include "platform/child_process.h"
#include "tests/support/log_tail.h"
#include "tests/support/sandbox.h"
#include "tests/support/scoped_env.h"

namespace ns_ZOR {
namespace {

using Ranges = std::vector<std::pair<std::int64_t, std::int64_t>>;

// Package size used by the trailer cases: a range is accepted only inside 0..kTotal-1, so {0,
// 9999} passes while {5000, 10000} and {10000, 10000} are refused.
constexpr std::int64_t kTotal = 10000;

// Builds the 8-byte little-endian form of value by shifting the unsigned value right 8*i bits and
// masking. For example, 258 gives 0x02, 0x01 and six zero bytes. A negative value goes through its
// two's-complement form, so -1 gives eight 0xFF bytes.
std::string Int64Bytes(std::int64_t value) {
    std::string bytes;
    for (int i = 0; i < 8; ++i) {
        bytes.push_back(static_cast<char>((static_cast<std::uint64_t>(value) >> (8 * i)) & 0xFF));
    }
    return bytes;
}

// Deterministic package bytes, so a write at a wrong offset shows.
std::string PackageBytes(std::size_t size) {
    // Byte i is 'a' + (i*7 + i/251) % 26: i=0 gives 'a', i=1 gives 'h', i=251 gives 'q'. The i/251
    // term shifts the 26-letter cycle every 251 bytes, so a piece written at another offset almost
    // never holds the same letters.
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    }
    return bytes;
}

// A child process ("sleep", holding path open on descriptor 3) until it is killed.
class CHolder {
public:
    // The shell gets path as $0 and execs sleep with descriptor 3 open read-only on it, so the pid
    // the library reports is the sleep process itself. Start's result decides whether the
    // destructor and WaitUntilHolding act at all.
    explicit CHolder(const std::string& path) {
        started_ = child_.Start({"/bin/sh", "-c", "exec /bin/sleep 60 3<\"$0\"", path});
    }
    // Kills and reaps the child so it neither outlives the test nor keeps the file busy for the
    // next case.
    ~CHolder() {
        if (started_) {
            child_.Signal(SIGKILL);
            child_.Wait(10000);
        }
    }
    CHolder(const CHolder&) = delete;
    CHolder& operator=(const CHolder&) = delete;

    // True once the holder shows among the file's lockers.
    bool WaitUntilHolding(const std::string& path) const {
        // Polls the locker list every 10 ms for up to 10 s, because the shell must exec and open
        // the file before the child appears there. It returns false at once when Start failed.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (started_ && std::chrono::steady_clock::now() < deadline) {
            for (const auto& [pid, name] : ListFileLockers(path)) {
                if (pid == child_.Pid()) {
                    return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    std::string LockerLine(const std::string& path) const {
        // Exact warning text the library logs when it names a locker, including the trailing
        // space. The tests wait for this text or count it.
        return "[WARN] process=[" + std::to_string(child_.Pid()) + "][sleep] locked the file=[" + path + "] ";
    }

private:
    CChildProcess child_;
    bool started_ = false;
};

TEST(CacheFileTrailer, EncodesRangesThenTheirCountLittleEndian) {
    // Layout: each range as two 8-byte values (from, then to), then the range count. An empty list
    // is only the count 0.
    const std::string block = EncodeResumeTrailer({{1000, 1999}, {5000, 9999}});
    EXPECT_EQ(block, Int64Bytes(1000) + Int64Bytes(1999) + Int64Bytes(5000) + Int64Bytes(9999) + Int64Bytes(2));
    // Comparing with a fixed literal checks the byte order without relying on Int64Bytes, which
    // could share the encoder's mistake.
    EXPECT_EQ(block.substr(0, 8), std::string("\xE8\x03\0\0\0\0\0\0", 8));
    EXPECT_EQ(EncodeResumeTrailer({}), Int64Bytes(0));
}

TEST(CacheFileTrailer, OnlyATrailerOfRangesInsideThePackageIsAccepted) {
    CSandbox sandbox(false);
    // Each case writes packageBytes zero bytes followed by tail. The reader must accept only when
    // the count is at least one and exactly matches the bytes after the package, every range has 0
    // <= from <= to < total, and the ranges together do not exceed the total. An accepted trailer
    // is returned as a map from start to end, sorted by start.
    const std::string two = EncodeResumeTrailer({{1000, 1999}, {5000, 9999}});
    struct Case {
        const char* name;
        std::string tail;          // bytes after the package
        std::int64_t packageBytes; // bytes before the tail
        bool accepted;
        std::map<std::int64_t, std::int64_t> ranges; // when accepted
    };
    const Case cases[] = {
        {"two ranges", two, kTotal, true, {{1000, 1999}, {5000, 9999}}},
        {"ranges in any order",
         EncodeResumeTrailer({{5000, 9999}, {1000, 1999}}),
         kTotal,
         true,
         {{1000, 1999}, {5000, 9999}}},
        {"the whole package", EncodeResumeTrailer({{0, 9999}}), kTotal, true, {{0, 9999}}},
        {"one byte at each end", EncodeResumeTrailer({{0, 0}, {9999, 9999}}), kTotal, true, {{0, 0}, {9999, 9999}}},
        {"range ending at the total", EncodeResumeTrailer({{5000, 10000}}), kTotal, false, {}},
        {"range ending beyond the total", EncodeResumeTrailer({{5000, 12000}}), kTotal, false, {}},
        {"range starting at the total", EncodeResumeTrailer({{10000, 10000}}), kTotal, false, {}},
        {"from above to", EncodeResumeTrailer({{2000, 1999}}), kTotal, false, {}},
        {"negative from", EncodeResumeTrailer({{-1, 1999}}), kTotal, false, {}},
        {"ranges adding up above the total", EncodeResumeTrailer({{0, 5999}, {4000, 9999}}), kTotal, false, {}},
        {"repeated range", EncodeResumeTrailer({{0, 9999}, {0, 9999}}), kTotal, false, {}},
        {"no trailer: file exactly the total", "", kTotal, false, {}},
        {"file shorter than the total", "", kTotal - 1, false, {}},
        {"count of zero", Int64Bytes(0), kTotal, false, {}},
        {"negative count", EncodeResumeTrailer({{1000, 1999}}).substr(0, 16) + Int64Bytes(-1), kTotal, false, {}},
        // A count reaching into the package would read package bytes (zeros here:
        // the valid-looking range 0-0) as ranges.
        {"count above the ranges", two.substr(0, 32) + Int64Bytes(3), kTotal, false, {}},
        // A count below the ranges would drop the first range and leave a hole.
        {"count below the ranges", two.substr(0, 32) + Int64Bytes(1), kTotal, false, {}},
        {"huge count", two.substr(0, 32) + Int64Bytes(INT64_C(1) << 62), kTotal, false, {}},
        {"cut trailer", two.substr(4), kTotal, false, {}},
    };
    for (const Case& c : cases) {
        const std::string path = sandbox.Path("package.bin.~P2S");
        // Zero package bytes matter for "count above the ranges": a count of 3 would reach into
        // the package and read 0-0 as a range.
        WriteFileText(path, std::string(static_cast<std::size_t>(c.packageBytes), '\0') + c.tail);
        std::map<std::int64_t, std::int64_t> ranges;
        const bool accepted = ReadResumeTrailer(path, kTotal, ranges);
        EXPECT_EQ(accepted, c.accepted) << c.name;
        if (c.accepted) {
            EXPECT_EQ(ranges, c.ranges) << c.name;
        }
    }
    std::map<std::int64_t, std::int64_t> ranges;
    // A path that does not exist is refused like a bad trailer.
    EXPECT_FALSE(ReadResumeTrailer(sandbox.Path("missing"), kTotal, ranges));
}

TEST(CacheFileTempFile, WritesFromManyThreadsLandAtTheirOffsets) {
    CSandbox sandbox(false);
    CLogTail log;
    const std::string path = sandbox.Path("folder/package.bin.~P2S");
    const std::string bytes = PackageBytes(256 * 1024);
    CTempFile file;
    int error = -1;
    // Create sizes the file to the full package length but leaves it closed. Open must come before
    // any Write. error changes from -1 to 0 on success.
    ASSERT_EQ(file.Create(path, static_cast<std::int64_t>(bytes.size()), error), TempFileResult::Ok);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(GetFileSize64(path), static_cast<std::int64_t>(bytes.size()));
    EXPECT_NE(log.Text().find("[INFO] multi, create tmp file=[" + path + "], ret=[0][0]."), std::string::npos);
    EXPECT_FALSE(file.IsOpen());
    ASSERT_TRUE(file.Open(path));
    EXPECT_TRUE(file.IsOpen());

    constexpr int kThreads = 8;
    // share is 262144 / 8 = 32768 bytes per thread, written as 32 pieces of 1000 and a final
    // 768-byte piece at the share's start.
    constexpr std::size_t kPiece = 1000; // not a divisor of the share: pieces of uneven length
    const std::size_t share = bytes.size() / kThreads;
    // Atomic because every writer thread may increment it.
    std::atomic<int> failures{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&, t] {
            // Back to front, so the file's end is never written last by accident.
            const std::size_t begin = static_cast<std::size_t>(t) * share;
            for (std::size_t end = begin + share; end > begin;) {
                // Steps back kPiece bytes while more than kPiece remain, else stops at begin. For
                // thread 0: 31768..32767 first, and 0..767 last.
                const std::size_t from = end > begin + kPiece ? end - kPiece : begin;
                const auto size = static_cast<std::int64_t>(end - from);
                // Write returns the count written; anything short of size counts as a failure.
                if (file.Write(static_cast<std::int64_t>(from), size, bytes.data() + from) != size) {
                    ++failures;
                }
                end = from;
            }
        });
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    EXPECT_EQ(failures.load(), 0);
    // Closing comes only after every writer has joined, since a Write after closing returns 0.
    EXPECT_TRUE(file.FlushAndClose());
    EXPECT_FALSE(file.IsOpen());
    // Using == inside EXPECT_TRUE keeps a failure from printing both 256 KiB strings.
    EXPECT_TRUE(ReadFileText(path) == bytes);
    EXPECT_NE(log.Text().find("[INFO] multi, flush file buffers ok, cost=["), std::string::npos);
}

TEST(CacheFileTempFile, AClosedFileTakesNoWritesAndNoTrailer) {
    CSandbox sandbox(false);
    const std::string path = sandbox.Path("package.bin.~P2S");
    CTempFile file;
    int error = 0;
    ASSERT_EQ(file.Create(path, 16, error), TempFileResult::Ok);
    // Write on a file that was created but not opened writes nothing and returns 0.
    EXPECT_EQ(file.Write(0, 4, "abcd"), 0); // never opened
    ASSERT_TRUE(file.Open(path));
    EXPECT_EQ(file.Write(0, 4, "abcd"), 4);
    EXPECT_TRUE(file.FlushAndClose());

    // The log is watched only from here, so the check below covers just the calls made after
    // closing: they fail quietly, without an [ERROR] line.
    CLogTail log;
    EXPECT_EQ(file.Write(4, 4, "efgh"), 0);
    EXPECT_FALSE(file.WriteTrailer(16, {{4, 15}}));
    EXPECT_FALSE(file.FlushAndClose());
    // Only the first write landed; the other 12 bytes are the zeros from Create's sizing.
    EXPECT_EQ(ReadFileText(path), std::string("abcd") + std::string(12, '\0'));
    EXPECT_EQ(log.Text().find("[ERROR]"), std::string::npos) << log.Text();
}

TEST(CacheFileTempFile, FailedWritesAreLoggedAndReturnZero) {
    CSandbox sandbox(false);
    const std::string path = sandbox.Path("package.bin.~P2S");
    CTempFile file;
    int error = 0;
    ASSERT_EQ(file.Create(path, 16, error), TempFileResult::Ok);
    ASSERT_TRUE(file.Open(path));
    CLogTail log;
    // A negative offset makes the seek fail, and the log carries its errno.
    EXPECT_EQ(file.Write(-1, 4, "abcd"), 0);
    EXPECT_NE(log.Text().find("[ERROR] multi, write file data failed! seek failed, err=[22]."), std::string::npos);
    // Far beyond any file system's largest file.
    EXPECT_EQ(file.Write(INT64_C(1) << 62, 5, "abcde"), 0);
    EXPECT_NE(log.Text().find("[ERROR] multi, write file data failed! write size=[5], err=[27]."), std::string::npos)
        << log.Text();
    // A trailer placed past any possible file end fails, and the failure is logged at the count
    // write.
    EXPECT_FALSE(file.WriteTrailer(INT64_C(1) << 62, {{0, 15}}));
    EXPECT_NE(log.Text().find("[ERROR] multi, write cache info failed! write count."), std::string::npos);
    // Closing still succeeds after failed writes, and the file keeps its created size of 16 bytes.
    EXPECT_TRUE(file.FlushAndClose());
    EXPECT_EQ(GetFileSize64(path), 16);
    // Open does not create a missing file.
    EXPECT_FALSE(file.Open(sandbox.Path("missing")));
}

TEST(CacheFileTempFile, TrailerFollowsThePackageAndEndsTheFile) {
    CSandbox sandbox(false);
    const std::string path = sandbox.Path("package.bin.~P2S");
    const std::string bytes = PackageBytes(kTotal);
    CTempFile file;
    int error = 0;
    ASSERT_EQ(file.Create(path, kTotal, error), TempFileResult::Ok);
    ASSERT_TRUE(file.Open(path));
    ASSERT_EQ(file.Write(0, kTotal, bytes.data()), kTotal);

    // An empty range list is refused and adds nothing, so no trailer with a count of 0 is written.
    EXPECT_FALSE(file.WriteTrailer(kTotal, {}));
    EXPECT_EQ(GetFileSize64(path), kTotal);

    struct Case {
        Ranges written;
        std::int64_t cached;
    };
    // cached is total minus the bytes in the ranges. First case: 10000 - (1000+3000+1000) = 5000.
    // Second: 10000 - (1000+5000) = 4000.
    const Case cases[] = {
        {{{1000, 1999}, {5000, 7999}, {9000, 9999}}, 5000},
        {{{1000, 1999}, {5000, 9999}}, 4000}, // fewer ranges: the file shrinks with them
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(file.WriteTrailer(kTotal, c.written));
        // 16 bytes per range plus the 8-byte count: 10056 for three ranges, then 10040. The second
        // WriteTrailer replaces the first and truncates the file rather than appending.
        EXPECT_EQ(GetFileSize64(path), kTotal + 16 * static_cast<std::int64_t>(c.written.size()) + 8);
        std::map<std::int64_t, std::int64_t> ranges;
        ASSERT_TRUE(ReadResumeTrailer(path, kTotal, ranges));
        std::int64_t missing = 0;
        for (const auto& [from, to] : ranges) {
            missing += to - from + 1;
        }
        EXPECT_EQ(kTotal - missing, c.cached);
        EXPECT_EQ(ranges.size(), c.written.size());
    }
    EXPECT_TRUE(file.FlushAndClose());

    // Cutting back to kTotal leaves exactly the package bytes. The reader then refuses the file,
    // as in the "no trailer" case.
    EXPECT_TRUE(RemoveResumeTrailer(path, kTotal));
    EXPECT_TRUE(ReadFileText(path) == bytes);
    std::map<std::int64_t, std::int64_t> ranges;
    EXPECT_FALSE(ReadResumeTrailer(path, kTotal, ranges));
}

TEST(CacheFileTempFile, CreationFailuresAreToldApart) {
    CSandbox sandbox(false);
    // A plain file in the folder's place makes creation below it fail with ENOTDIR. The log's
    // error number is the same value that is checked in error below.
    WriteFileText(sandbox.Path("plain"), "a file where a folder should be");
    CLogTail log;
    CTempFile file;
    int error = 0;
    const std::string blocked = sandbox.Path("plain/package.bin.~P2S");
    EXPECT_EQ(file.Create(blocked, 1024, error), TempFileResult::NotCreated);
    EXPECT_EQ(error, ENOTDIR);
    EXPECT_NE(log.Text().find("[INFO] multi, create tmp file=[" + blocked + "], ret=[1][20]."), std::string::npos);
    EXPECT_NE(log.Text().find("[ERROR] multi, create null file failed!"), std::string::npos);

    // A full disk, made by a file size limit in a child process so it binds nothing
    // else; the limit leaves room for the log to grow.
    const std::string full = sandbox.Path("full/package.bin.~P2S");
    // RLIMIT_FSIZE binds every file the child writes, the log included. Setting the soft and hard
    // limits to the current log size plus 1 MiB leaves the log room to grow while the package
    // file, asked 1 MiB above the limit, cannot fit.
    const rlimit limit{static_cast<rlim_t>(GetFileSize64(g_logger->CurrentPath())) + (1 << 20),
                       static_cast<rlim_t>(GetFileSize64(g_logger->CurrentPath())) + (1 << 20)};
    // Flushing stdio before fork keeps buffered output from being written by both processes.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    // The child ignores SIGXFSZ so an oversized write returns EFBIG instead of killing it. It
    // exits 0 only if Create reports DiskFull with EFBIG. _exit skips exit handlers and gtest
    // teardown in the child.
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        ::setrlimit(RLIMIT_FSIZE, &limit);
        int childError = 0;
        CTempFile childFile;
        const auto size = static_cast<std::int64_t>(limit.rlim_cur) + (1 << 20);
        const TempFileResult result = childFile.Create(full, size, childError);
        ::_exit(result == TempFileResult::DiskFull && childError == EFBIG ? 0 : 1);
    }
    ASSERT_GT(pid, 0);
    int status = -1;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // A DiskFull creation leaves no file behind at the path.
    EXPECT_FALSE(std::filesystem::exists(full));
    EXPECT_NE(log.Text().find("[INFO] multi, create tmp file=[" + full + "], ret=[2][27]."), std::string::npos);
    EXPECT_NE(log.Text().find("[ERROR] multi, disk space not enough!"), std::string::npos);
}

TEST(CacheFileRemoveTrailer, OnlyABusyFileIsTriedAgain) {
    CSandbox sandbox(false);
    // With retry pauses scaled down, any retry would show quickly as a second error line; exactly
    // one line shows the missing file is not retried.
    CScopedEnv scale("ZEL_TIME_SCALE", "0.001");
    CLogTail log;
    EXPECT_FALSE(RemoveResumeTrailer(sandbox.Path("missing.~P2S"), kTotal));
    EXPECT_EQ(log.Count("[ERROR] multi, remove cache info failed! err=[2]."), 1);
}

TEST(CacheFileRemoveTrailer, WaitsForARunningProgramAndNamesWhoHoldsTheFile) {
    CSandbox sandbox(false);
    // A running program's file cannot be cut (ETXTBSY): the copy of sleep stands
    // for a package that another process keeps busy until it ends.
    const std::string path = sandbox.Path("busy.bin.~P2S");
    // A running copy of sleep cannot be truncated (ETXTBSY) until it ends.
    std::filesystem::copy_file("/bin/sleep", path);
    // Cutting to 24 bytes short of the file's size makes the removal a real truncation of the
    // running executable.
    const std::int64_t total = GetFileSize64(path) - 24;
    CChildProcess runner;
    ASSERT_TRUE(runner.Start({path, "60"}));
    // The holder's plain open descriptor stays in place when the cut finally succeeds; only the
    // running program blocks it.
    CHolder holder(path);
    ASSERT_TRUE(holder.WaitUntilHolding(path));

    CScopedEnv scale("ZEL_TIME_SCALE", "0.1");
    CLogTail log;
    // Kills the runner only after the library has named the holder. This proves the lockers are
    // listed while the cut is still failing and being retried.
    std::thread release([&] {
        if (log.WaitFor(holder.LockerLine(path), 20000)) {
            runner.Signal(SIGKILL);
        }
    });
    const bool removed = RemoveResumeTrailer(path, total);
    release.join();
    // Reaps the killed runner so it does not linger past the test.
    runner.Wait(10000);

    EXPECT_TRUE(removed);
    EXPECT_EQ(GetFileSize64(path), total);
    EXPECT_GE(log.Count("[ERROR] multi, remove cache info failed! err=[26]."), 1);
    EXPECT_GE(log.Count(holder.LockerLine(path)), 1);
}

TEST(CacheFileRename, MovesThePackageOntoItsFinalName) {
    CSandbox sandbox(false);
    struct Case {
        const char* name;
        const char* existing; // content at the final path, or nullptr
    };
    // Both cases end with the new content at the final path, so an existing final file is replaced
    // rather than treated as an obstacle.
    const Case cases[] = {{"no final file yet", nullptr}, {"an older final file", "older package"}};
    for (const Case& c : cases) {
        const std::string temp = sandbox.Path("package.bin.~P2S");
        const std::string finalPath = sandbox.Path("package.bin");
        WriteFileText(temp, "new package");
        if (c.existing != nullptr) {
            WriteFileText(finalPath, c.existing);
        }
        CLogTail log;
        int error = -1;
        EXPECT_TRUE(RenameToFinal(temp, finalPath, error)) << c.name;
        EXPECT_EQ(error, 0) << c.name;
        EXPECT_EQ(ReadFileText(finalPath), "new package") << c.name;
        EXPECT_FALSE(std::filesystem::exists(temp)) << c.name;
        EXPECT_EQ(log.Text().find("[ERROR]"), std::string::npos) << c.name;
    }
}

// A folder full of files at the final name blocks the rename (EISDIR) until it goes.
class CacheFileRenameBlocked : public ::testing::Test {
protected:
    void SetUp() override {
        // The final name is taken by a folder holding a file, so the rename fails with EISDIR
        // until the folder is removed.
        WriteFileText(temp_, "package bytes");
        WriteFileText(final_ + "/leftover.txt", "blocks the final name");
    }

    // Declared before temp_ and final_, since members are initialized in declaration order and
    // both call sandbox_.Path.
    CSandbox sandbox_{false};
    const std::string temp_ = sandbox_.Path("package.bin.~P2S");
    const std::string final_ = sandbox_.Path("package.bin");
};

TEST_F(CacheFileRenameBlocked, IsRetriedUntilTheObstacleGoes) {
    // The temp file is held open to show that an open descriptor alone does not stop the rename.
    CHolder holder(temp_);
    ASSERT_TRUE(holder.WaitUntilHolding(temp_));
    CScopedEnv scale("ZEL_TIME_SCALE", "0.1");
    CLogTail log;
    std::thread clear([&] {
        // The folder is removed after the second failed try, so the third try succeeds, and each
        // of the first two tries is logged exactly once.
        if (log.WaitFor("[ERROR] rename failed, try=2, err=21", 20000)) {
            std::filesystem::remove_all(final_);
        }
    });
    int error = 0;
    const bool renamed = RenameToFinal(temp_, final_, error);
    clear.join();

    EXPECT_TRUE(renamed);
    EXPECT_EQ(ReadFileText(final_), "package bytes");
    EXPECT_FALSE(std::filesystem::exists(temp_));
    EXPECT_EQ(log.Count("[ERROR] rename failed, try=1, err=21"), 1);
    EXPECT_EQ(log.Count("[ERROR] rename failed, try=2, err=21"), 1);
    EXPECT_EQ(log.Count("revert file name failed"), 0);
    // The file being open elsewhere is not what blocks a rename here: no lockers listed.
    EXPECT_EQ(log.Count("locked the file"), 0);
}

TEST_F(CacheFileRenameBlocked, GivesUpAfterFifteenTries) {
    // Scaled-down pauses let all fifteen tries run quickly. The last errno is reported, one failed
    // revert is logged, and both the temp file and the blocking folder stay untouched.
    CScopedEnv scale("ZEL_TIME_SCALE", "0.001");
    CLogTail log;
    int error = 0;
    EXPECT_FALSE(RenameToFinal(temp_, final_, error));
    EXPECT_EQ(error, EISDIR);
    EXPECT_EQ(log.Count("[ERROR] rename failed, try="), 15);
    EXPECT_EQ(log.Count("[ERROR] rename failed, try=15, err=21"), 1);
    EXPECT_EQ(log.Count("[ERROR] multi, revert file name failed! error=[-1]."), 1);
    EXPECT_EQ(ReadFileText(temp_), "package bytes");
    EXPECT_EQ(ReadFileText(final_ + "/leftover.txt"), "blocks the final name");
}

// Runs a mount tool; true when it exited with 0.
bool RunMountTool(const std::vector<std::string>& argv) {
    CChildProcess tool;
    // False both when the tool cannot start and when it exits non-zero.
    return tool.Start(argv) && tool.Wait(20000) == 0;
}

TEST(CacheFileRename, ABusyFileIsRetriedAndItsHoldersAreNamed) {
    CSandbox sandbox(false);
    const std::string temp = sandbox.Path("package.bin.~P2S");
    const std::string finalPath = sandbox.Path("package.bin");
    const std::string cover = sandbox.Path("cover");
    WriteFileText(temp, "package bytes");
    WriteFileText(cover, "cover");
    CHolder holder(temp);
    ASSERT_TRUE(holder.WaitUntilHolding(temp));
    // A file with something mounted on it cannot be renamed (EBUSY).
    if (!RunMountTool({"/bin/mount", "--bind", cover, temp})) {
        GTEST_SKIP() << "no bind mount possible here (needs root)";
    }
    CScopedEnv scale("ZEL_TIME_SCALE", "0.1");
    CLogTail log;
    std::atomic<bool> mounted{true};
    std::thread release([&] {
        // Unmounts only after the holders have been named, so a retry of the busy rename is what
        // succeeds.
        if (log.WaitFor(holder.LockerLine(temp), 20000) && RunMountTool({"/bin/umount", temp})) {
            mounted = false;
        }
    });
    int error = 0;
    const bool renamed = RenameToFinal(temp, finalPath, error);
    release.join();
    // A lazy unmount removes the mount if the thread never did, so no mount is left on the
    // sandbox.
    if (mounted) {
        RunMountTool({"/bin/umount", "-l", temp});
    }

    EXPECT_TRUE(renamed);
    EXPECT_EQ(ReadFileText(finalPath), "package bytes");
    EXPECT_GE(log.Count("[ERROR] rename failed, try=1, err=16"), 1);
    EXPECT_GE(log.Count(holder.LockerLine(temp)), 1);
}

TEST(CacheFileRename, APermissionErrorIsNotRetried) {
    CSandbox sandbox(false);
    const std::string temp = sandbox.Path("open/package.bin.~P2S");
    const std::string finalPath = sandbox.Path("closed/package.bin");
    WriteFileText(temp, "package bytes");
    std::filesystem::create_directories(sandbox.Path("closed"));
    ::chmod(sandbox.Path("open").c_str(), 0777);
    ::chmod(sandbox.Path("closed").c_str(), 0755);
    ::chmod(sandbox.Path("").c_str(), 0755);
    if (::geteuid() != 0) {
        GTEST_SKIP() << "dropping to another user needs root";
    }
    // A user who may not write the final folder: the rename fails with EACCES,
    // which waiting does not mend. On this time scale one retry would pause for
    // over sixteen minutes, so a child still running after a minute has retried.
    CScopedEnv scale("ZEL_TIME_SCALE", "1000");
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The group is dropped before the user, since once the user changes the process can no
        // longer change its group. Exit code 3 marks a failed drop.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(3);
        }
        int error = 0;
        const bool renamed = RenameToFinal(temp, finalPath, error);
        ::_exit(!renamed && error == EACCES ? 0 : 1);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    pid_t ended = 0;
    // Polls for up to 6000 x 10 ms = 60 s, the limit after which the child counts as having
    // retried.
    for (int i = 0; i < 6000 && ended == 0; ++i) {
        ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (ended == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        FAIL() << "the rename was retried after EACCES";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not refused with EACCES, 3: could not drop to another user";
    // A refused rename leaves the temp file in place with its content.
    EXPECT_EQ(ReadFileText(temp), "package bytes");
}

TEST(CacheFileTrailer, ATrailerHoldsAtMostItsLimitOfRanges) {
    CSandbox sandbox(false);
    // With ranges k*5..k*5+1, even one range over the limit ends at kMaxTrailerRanges*5+1, inside
    // a total of 10*kMaxTrailerRanges. The ranges stay valid, so only the count decides
    // acceptance.
    const std::int64_t total = 10 * kMaxTrailerRanges;
    struct Case {
        const char* name;
        std::int64_t count;
        bool accepted;
    };
    const Case cases[] = {{"at the limit", kMaxTrailerRanges, true}, {"one more", kMaxTrailerRanges + 1, false}};
    for (const Case& c : cases) {
        Ranges ranges;
        for (std::int64_t k = 0; k < c.count; ++k) {
            ranges.emplace_back(k * 5, k * 5 + 1);
        }
        const std::string path = sandbox.Path("pkg.~P2S");
        WriteFileText(path, std::string(static_cast<std::size_t>(total), 'p') + EncodeResumeTrailer(ranges));
        std::map<std::int64_t, std::int64_t> read;
        EXPECT_EQ(ReadResumeTrailer(path, total, read), c.accepted) << c.name;
    }
    // Written trailers stay within the limit: the closest ranges are joined, so no
    // missing byte is left out.
    struct LimitCase {
        const char* name;
        Ranges ranges;
        std::size_t limit;
        Ranges limited;
    };
    // Ranges within the limit come back in their given order. Otherwise the pair with the smallest
    // gap is joined: 0-9 and 12-19 (gap 2) before 12-19 and 100-109 (gap 80). Going down to one
    // range spans 0-109. Joining covers the bytes in between, so every missing byte stays listed.
    const LimitCase limits[] = {
        {"within the limit, order kept", {{50, 59}, {0, 9}}, 2, {{50, 59}, {0, 9}}},
        {"closest pair joined", {{0, 9}, {100, 109}, {12, 19}}, 2, {{0, 19}, {100, 109}}},
        {"down to one", {{0, 9}, {100, 109}, {12, 19}}, 1, {{0, 109}}},
    };
    for (const LimitCase& c : limits) {
        EXPECT_EQ(LimitRanges(c.ranges, c.limit), c.limited) << c.name;
    }
}

} // namespace
} // namespace ns_ZOR
