// The download engine's system services: /proc texts, overrides, the time scale,
// lockers found among real child processes, package files and full disks.
#include "platform/download_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/child_process.h"
#include "tests/support/sandbox.h"
#include "tests/support/scoped_env.h"

namespace {

TEST(DownloadSupportParse, MemAvailableIsReadInBytes) {
    struct Case {
        const char* name;
        const char* text;
        std::uint64_t bytes;
    };
    // The value is in kB and must be multiplied by 1024, e.g. 23897720 kB gives 24471265280 bytes;
    // a missing key, a longer key, a value that is not a number or one that overflows when
    // multiplied all give 0.
    const Case cases[] = {
        {"kernel layout", "MemTotal:       24683532 kB\nMemFree:        21368416 kB\nMemAvailable:   23897720 kB\n",
         23897720ULL * 1024},
        {"last line without newline", "MemFree: 1 kB\nMemAvailable: 61440 kB", 61440ULL * 1024},
        {"tabs between fields", "MemAvailable:\t10240\tkB\n", 10240ULL * 1024},
        {"no MemAvailable line", "MemTotal: 100 kB\nMemFree: 50 kB\n", 0},
        {"a longer key is another key", "MemAvailableX: 5 kB\n", 0},
        {"value not a number", "MemAvailable: 12a kB\n", 0},
        {"value overflowing in bytes", "MemAvailable: 18446744073709551615 kB\n", 0},
        {"empty text", "", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseMemAvailable(c.text), c.bytes) << c.name;
    }
}

TEST(DownloadSupportParse, ReceivedBytesAreTheSumOfEveryInterfacesByteColumn) {
    const std::string header = "Inter-|   Receive                                                |  Transmit\n"
                               " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets "
                               "errs drop fifo colls carrier compressed\n";
    // Loopback's bytes count: on a local link they are the machine's traffic.
    const std::string lo = "    lo: 388176213   60736    0    0    0     0          0         0 388176213   60736    "
                           "0    0    0     0       0          0\n";
    // The received-bytes column is the first number after the interface name; here lo and eth0 add
    // up to 388176213 + 50973162 = 439149375.
    const std::string eth = "  eth0: 50973162    1216    0    0    0     0          0         0    63841     693    "
                            "0    0    0     0       0          0\n";
    struct Case {
        const char* name;
        std::string text;
        std::uint64_t bytes;
    };
    const Case cases[] = {
        {"kernel layout, two interfaces", header + lo + eth, 388176213ULL + 50973162ULL},
        {"name runs into the number", header + "eth1:4294967296 1 0 0 0 0 0 0 9 1 0 0 0 0 0 0\n" + lo,
         4294967296ULL + 388176213ULL},
        {"beyond 32 bits", header + "  wlan0: 123456789012345 9 0 0 0 0 0 0 1 1 0 0 0 0 0 0\n", 123456789012345ULL},
        {"no trailing newline", header + "  eth0: 77 1 0 0 0 0 0 0 1 1 0 0 0 0 0 0", 77},
        {"unreadable line left out", header + "  bad0: many 1 0\n  eth0: 10 1\n  bare0:\n", 10},
        {"headers only", header, 0},
        {"empty text", "", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseNetDevRxBytes(c.text), c.bytes) << c.name;
    }
}

TEST(DownloadSupport, MachineReceivedBytesGrowByTheBytesALoopbackTransferCarries) {
    // Loopback segments are up to 64 KiB: a reading that counted segments at a fixed
    // size would grow by a small fraction of what really arrived.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Binding to port 0 lets the system choose a free loopback port, and getsockname then reads it
    // back into address for connect.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int sender = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(sender, 0);
    ASSERT_EQ(::connect(sender, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const int receiver = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(receiver, 0);

    // 8 << 20 is 8388608 bytes, or 8 MiB.
    constexpr std::size_t kBytes = 8 << 20;
    const std::uint64_t before = GetMachineRxBytes();
    // Sending on its own thread lets the receive loop drain the socket at the same time; otherwise
    // send would block once the buffers fill.
    std::thread send([sender] {
        std::vector<char> block(1 << 16, 'x');
        for (std::size_t sent = 0; sent < kBytes;) {
            // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE killing the
            // test.
            const ssize_t n = ::send(sender, block.data(), std::min(block.size(), kBytes - sent), MSG_NOSIGNAL);
            if (n <= 0) {
                break;
            }
            sent += static_cast<std::size_t>(n);
        }
        ::shutdown(sender, SHUT_WR);
    });
    std::vector<char> sink(1 << 16);
    std::size_t received = 0;
    // shutdown(SHUT_WR) on the sender makes recv return 0 here, which ends the loop.
    for (ssize_t n = 0; (n = ::recv(receiver, sink.data(), sink.size(), 0)) > 0;) {
        received += static_cast<std::size_t>(n);
    }
    send.join();
    const std::uint64_t after = GetMachineRxBytes();
    ::close(receiver);
    ::close(sender);
    ::close(listener);
    ASSERT_EQ(received, kBytes);
    // The counters cover the whole machine, so other traffic can only add to the growth, which is
    // why the check is at least kBytes.
    EXPECT_GE(after - before, kBytes);
}

TEST(DownloadSupport, OverridesReplaceTheSystemReadingsOnlyWhenTheyAreNumbers) {
    {
        // 62914560 is 60 MiB, and 6000000000 does not fit in 32 bits, so both overrides must be
        // read in full.
        CScopedEnv memory("ZEL_MEM_AVAILABLE", "62914560");
        CScopedEnv rx("ZEL_MACHINE_RX_BYTES", "6000000000");
        EXPECT_EQ(GetAvailableMemory(), 62914560u);
        EXPECT_EQ(GetMachineRxBytes(), 6000000000u);
    }
    {
        // Texts that are not whole numbers are ignored, not read up to their first
        // non-digit: the machine's own readings stand.
        CScopedEnv memory("ZEL_MEM_AVAILABLE", "60MB");
        CScopedEnv rx("ZEL_MACHINE_RX_BYTES", "12x");
        // A result above 60 shows "60MB" was not read up to its first non-digit.
        EXPECT_GT(GetAvailableMemory(), 60u);
        EXPECT_NE(GetMachineRxBytes(), 12u);
    }
    // With the override unset, the real reading must be positive.
    CScopedEnv memory("ZEL_MEM_AVAILABLE", nullptr);
    EXPECT_GT(GetAvailableMemory(), 0u);
}

TEST(DownloadSupport, TimeScaleIsAPositiveDecimalOrOne) {
    struct Case {
        const char* text; // nullptr: not set
        double scale;
        std::int64_t scaled1000;
    };
    // Each case gives the parsed scale and ScaledMs(1000); for example, 0.0015 times 1000 is 1.5,
    // which comes out as 2, while zero, negative, non-numeric, empty, trailing-text, nan and inf
    // inputs all fall back to 1.0.
    const Case cases[] = {
        {nullptr, 1.0, 1000},  {"0.01", 0.01, 10},  {"2", 2.0, 2000},    {"1e-3", 0.001, 1},
        {"0.0015", 0.0015, 2}, {"0", 1.0, 1000},    {"-0.5", 1.0, 1000}, {"abc", 1.0, 1000},
        {"", 1.0, 1000},       {"0.5x", 1.0, 1000}, {"nan", 1.0, 1000},  {"inf", 1.0, 1000},
    };
    for (const Case& c : cases) {
        const std::string label = c.text ? c.text : "(unset)";
        EXPECT_DOUBLE_EQ(ParseTimeScale(c.text), c.scale) << label;
        // ScaledMs reads the scale from the environment, so the variable is set for each case
        // after the text itself is parsed.
        CScopedEnv scale("ZEL_TIME_SCALE", c.text);
        EXPECT_EQ(ScaledMs(1000), c.scaled1000) << label;
        // Zero and negative times give 0 at every scale.
        EXPECT_EQ(ScaledMs(0), 0) << label;
        EXPECT_EQ(ScaledMs(-20), 0) << label;
    }
    // 1e300 times 1000 is far beyond the 64-bit range, so the result is clamped to INT64_MAX.
    CScopedEnv huge("ZEL_TIME_SCALE", "1e300");
    EXPECT_EQ(ScaledMs(1000), INT64_MAX);
}

TEST(DownloadSupport, LockersAreOtherProcessesHoldingTheFileOpen) {
    CSandbox sandbox(false);
    const std::string path = sandbox.Path("held/package.bin");
    WriteFileText(path, "package bytes\n");
    WriteFileText(sandbox.Path("held/other.bin"), "other\n");

    // This process's own descriptor does not count.
    CPackageFile own;
    int error = 0;
    // This process now holds the file open, yet the list must stay empty, because the process's
    // own descriptors are not counted.
    ASSERT_TRUE(own.Open(path, error));
    EXPECT_TRUE(ListFileLockers(path).empty());

    CChildProcess tail;
    // tail -n 0 -f keeps the file open indefinitely without printing anything.
    ASSERT_TRUE(tail.Start({"/usr/bin/tail", "-n", "0", "-f", path}));
    std::vector<std::pair<int, std::string>> lockers;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // tail opens the file some time after it starts, so the list is polled every 20 ms for up to
    // 10 seconds.
    while (lockers.empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        lockers = ListFileLockers(path);
    }
    ASSERT_EQ(lockers.size(), 1u);
    // Each locker is a pair of the holding process's pid and its name.
    EXPECT_EQ(lockers[0].first, tail.Pid());
    EXPECT_EQ(lockers[0].second, "tail");
    // Another spelling of the same path finds the same holder; another file has none.
    EXPECT_EQ(ListFileLockers(sandbox.Path("held/../held/./package.bin")), lockers);
    EXPECT_TRUE(ListFileLockers(sandbox.Path("held/other.bin")).empty());
    EXPECT_TRUE(ListFileLockers(sandbox.Path("held/missing.bin")).empty());
    EXPECT_TRUE(ListFileLockers("").empty());

    tail.Signal(SIGKILL);
    // SIGKILL is 9, so a killed child's Wait result is 128 + 9 = 137; once it is gone, nothing
    // holds the file.
    EXPECT_EQ(tail.Wait(10000), 128 + SIGKILL);
    EXPECT_TRUE(ListFileLockers(path).empty());
}

TEST(DownloadSupport, CreateSizedFileReplacesTheFileAtFullSizeAndReadable) {
    CSandbox sandbox(false);
    struct Case {
        const char* name;
        const char* relative;
        const char* existing; // content already at the path, or nullptr
        std::int64_t size;
    };
    // Cases cover creating missing folders, replacing a longer file and making a file of size
    // zero.
    const Case cases[] = {
        {"new file in new folders", "a/b/c/package.bin", nullptr, 100000},
        {"existing larger file", "d/package.bin", "old content that must disappear", 10},
        {"empty file", "e/package.bin", "old", 0},
    };
    // With umask 077, a file created with mode 0644 would end up 0600; expecting 0644 shows the
    // mode is set regardless of the umask, and the old mask is restored after the loop.
    const mode_t oldMask = ::umask(077);
    for (const Case& c : cases) {
        const std::string path = sandbox.Path(c.relative);
        if (c.existing != nullptr) {
            WriteFileText(path, c.existing);
        }
        int error = -1;
        EXPECT_EQ(CreateSizedFile(path, c.size, error), SizedFileResult::Ok) << c.name;
        EXPECT_EQ(error, 0) << c.name;
        EXPECT_EQ(GetFileSize64(path), c.size) << c.name;
        // The whole file must read back as size zero bytes, so nothing of the old content is left.
        EXPECT_EQ(ReadFileText(path), std::string(static_cast<std::size_t>(c.size), '\0')) << c.name;
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0) << c.name;
        EXPECT_EQ(st.st_mode & 0777, 0644u) << c.name;
    }
    ::umask(oldMask);
}

TEST(DownloadSupport, CreateSizedFileFailuresLeaveNoFile) {
    CSandbox sandbox(false);
    WriteFileText(sandbox.Path("plain"), "a file where a folder should be");
    WriteFileText(sandbox.Path("folder/inside"), "keeps the folder from being deleted");
    struct Case {
        const char* name;
        std::string path;
        SizedFileResult result;
        int error;
    };
    // An empty path fails without an errno; a file where a folder should be gives ENOTDIR; and a
    // non-empty folder at the path gives EEXIST.
    const Case cases[] = {
        {"empty path", "", SizedFileResult::EmptyPath, 0},
        {"folder is a file", sandbox.Path("plain/package.bin"), SizedFileResult::NotCreated, ENOTDIR},
        // The name is taken and cannot be removed: a new file only, nothing opened that was there.
        {"path is a folder", sandbox.Path("folder"), SizedFileResult::NotCreated, EEXIST},
    };
    for (const Case& c : cases) {
        int error = 0;
        EXPECT_EQ(CreateSizedFile(c.path, 4096, error), c.result) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
    // Both failures must leave the existing file and folder contents untouched.
    EXPECT_EQ(ReadFileText(sandbox.Path("plain")), "a file where a folder should be");
    EXPECT_EQ(ReadFileText(sandbox.Path("folder/inside")), "keeps the folder from being deleted");
}

// Two ways of making a full disk in a child: a per-process file size limit, or a small tmpfs
// mounted over the folder.
enum class DiskLimit { FileSizeLimit, SmallTmpfs };
// Exit statuses reserved by CreateUnderLimit; kWrongAftermath is added to the result's value, so a
// wrong aftermath never looks like a plain result.
constexpr int kLimitUnavailable = 77;
constexpr int kWrongAftermath = 50;

// Runs CreateSizedFile in a child process under a disk limit, so the limit never
// touches this process. The exit status is the result, kWrongAftermath + the result
// when the file was left in the wrong state, kLimitUnavailable when no limit could be made.
int CreateUnderLimit(DiskLimit limit, const std::string& folder, std::int64_t size) {
    // In the parent, the child's status is collected, retrying waitpid on EINTR; -1 is returned
    // when the fork failed or the child did not exit normally.
    const pid_t pid = ::fork();
    if (pid != 0) {
        int status = 0;
        while (pid > 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return pid > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (limit == DiskLimit::FileSizeLimit) {
        ::signal(SIGXFSZ, SIG_IGN);
        // The soft and hard limits are both 64 KiB.
        const rlimit fileSize{64 * 1024, 64 * 1024};
        if (::setrlimit(RLIMIT_FSIZE, &fileSize) != 0) {
            ::_exit(kLimitUnavailable);
        }
    } else if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
               ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0) {
        ::_exit(kLimitUnavailable); // needs the right to mount; the mount ends with this child
    }
    const std::string path = folder + "/sub/package.bin";
    int error = 0;
    const SizedFileResult result = CreateSizedFile(path, size, error);
    // A correct aftermath is either success with the exact size, or failure with no file left
    // behind and ENOSPC or EFBIG as the reason.
    const bool rightAftermath = result == SizedFileResult::Ok
                                    ? GetFileSize64(path) == size
                                    : ::access(path.c_str(), F_OK) != 0 && (error == ENOSPC || error == EFBIG);
    ::_exit(static_cast<int>(result) + (rightAftermath ? 0 : kWrongAftermath));
}

TEST(DownloadSupport, CreateSizedFileFindsAFullDiskAtOnce) {
    CSandbox sandbox(false);
    struct Case {
        const char* name;
        DiskLimit limit;
        std::int64_t size;
        SizedFileResult result;
    };
    // 1 << 20 is 1 MiB, which is larger than either 64 KiB limit, while 32 KiB and 16 KiB fit.
    const Case cases[] = {
        {"beyond the file size limit", DiskLimit::FileSizeLimit, 1 << 20, SizedFileResult::NotSized},
        {"within the file size limit", DiskLimit::FileSizeLimit, 32 * 1024, SizedFileResult::Ok},
        {"larger than a small tmpfs", DiskLimit::SmallTmpfs, 1 << 20, SizedFileResult::NotSized},
        {"fits a small tmpfs", DiskLimit::SmallTmpfs, 16 * 1024, SizedFileResult::Ok},
    };
    int index = 0;
    for (const Case& c : cases) {
        const std::string folder = sandbox.Path("disk" + std::to_string(index++));
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        const int status = CreateUnderLimit(c.limit, folder, c.size);
        // Without the right to mount, the tmpfs rows are skipped with a note, and the file size
        // limit rows still test a full disk.
        if (status == kLimitUnavailable && c.limit == DiskLimit::SmallTmpfs) {
            std::printf("note: no tmpfs could be mounted here; the file size limit covers the full disk\n");
            continue;
        }
        EXPECT_EQ(status, static_cast<int>(c.result)) << c.name;
    }
}

TEST(DownloadSupport, PackageFileWritesAtOffsetsAndSetsTheEnd) {
    CSandbox sandbox(false);
    const std::string path = sandbox.Path("package.bin");
    int error = 0;
    ASSERT_EQ(CreateSizedFile(path, 10, error), SizedFileResult::Ok);

    CPackageFile file;
    // Writing before Open fails with EBADF.
    EXPECT_FALSE(file.WriteAt(0, "x", 1, false, error));
    EXPECT_EQ(error, EBADF);
    EXPECT_FALSE(file.Open(sandbox.Path("missing.bin"), error));
    EXPECT_EQ(error, ENOENT);
    ASSERT_TRUE(file.Open(path, error));
    // Blocks are written out of order at their offsets; a negative offset is refused with EINVAL.
    EXPECT_TRUE(file.WriteAt(6, "6789", 4, false, error));
    EXPECT_TRUE(file.WriteAt(0, "012345", 6, false, error));
    EXPECT_FALSE(file.WriteAt(-1, "x", 1, false, error));
    EXPECT_EQ(error, EINVAL);
    EXPECT_TRUE(file.Flush(error));
    EXPECT_EQ(ReadFileText(path), "0123456789");
    // A block at the end with setEnd extends the file; a shorter one cuts it back.
    EXPECT_TRUE(file.WriteAt(10, "TRAILER", 7, true, error));
    EXPECT_EQ(ReadFileText(path), "0123456789TRAILER");
    EXPECT_TRUE(file.WriteAt(10, "T", 1, true, error));
    EXPECT_EQ(ReadFileText(path), "0123456789T");
    EXPECT_TRUE(file.SetEnd(10, error));
    EXPECT_EQ(GetFileSize64(path), 10);
    file.Close();
    EXPECT_FALSE(file.IsOpen());
    // After Close, the file reports not open and Flush fails.
    EXPECT_FALSE(file.Flush(error));
}

TEST(DownloadSupport, ReadFromEndStaysInsideTheFile) {
    CSandbox sandbox(false);
    const std::string path = sandbox.Path("tail.bin");
    WriteFileText(path, "0123456789");
    struct Case {
        std::int64_t offset;
        std::size_t count;
        const char* bytes; // nullptr: the read is refused
    };
    // Offsets count back from the end: -4 with 4 bytes reads the last four. Reads that start
    // before the beginning (-11), run past the end (-2 with 4 bytes) or use a positive offset are
    // refused, and an empty read at 0 succeeds.
    const Case cases[] = {
        {-4, 4, "6789"}, {-10, 3, "012"}, {-11, 1, nullptr}, {-2, 4, nullptr}, {1, 1, nullptr}, {0, 0, ""},
    };
    for (const Case& c : cases) {
        // The buffer is zeroed so a refused read cannot leave old bytes that match.
        char buffer[16] = {};
        const bool ok = ReadFromEnd(path, c.offset, buffer, c.count);
        EXPECT_EQ(ok, c.bytes != nullptr) << c.offset << "/" << c.count;
        if (ok) {
            EXPECT_EQ(std::string(buffer, c.count), c.bytes) << c.offset << "/" << c.count;
        }
    }
    char buffer[4];
    EXPECT_FALSE(ReadFromEnd(sandbox.Path("missing"), -4, buffer, 4));
}

TEST(DownloadSupport, FileOperationsReportErrnoCodes) {
    CSandbox sandbox(false);
    const std::string path = sandbox.Path("file.bin");
    WriteFileText(path, "0123456789");
    WriteFileText(sandbox.Path("dir/inside"), "x");
    int error = 0;

    EXPECT_EQ(GetFileSize64(path), 10);
    // A folder and a missing path both report size 0.
    EXPECT_EQ(GetFileSize64(sandbox.Path("dir")), 0);
    EXPECT_EQ(GetFileSize64(sandbox.Path("missing")), 0);

    EXPECT_TRUE(TruncateFile(path, 4, error));
    EXPECT_EQ(ReadFileText(path), "0123");
    EXPECT_FALSE(TruncateFile(sandbox.Path("missing"), 4, error));
    EXPECT_EQ(error, ENOENT);

    bool opened = false;
    EXPECT_TRUE(FlushFile(path, error, &opened));
    EXPECT_TRUE(opened);
    // The opened flag tells a failure to open apart from a failure to flush, and here it stays
    // false.
    EXPECT_FALSE(FlushFile(sandbox.Path("missing"), error, &opened));
    EXPECT_FALSE(opened);
    EXPECT_EQ(error, ENOENT);

    WriteFileText(sandbox.Path("target.bin"), "old target");
    // The rename replaces the existing target; renaming onto a folder fails with EISDIR.
    EXPECT_TRUE(RenameReplacing(path, sandbox.Path("target.bin"), error));
    EXPECT_EQ(ReadFileText(sandbox.Path("target.bin")), "0123");
    EXPECT_FALSE(RenameReplacing(sandbox.Path("target.bin"), sandbox.Path("dir"), error));
    EXPECT_EQ(error, EISDIR);
}

TEST(DownloadSupport, HiddenMarkIsAnExtendedAttributeWhereSupported) {
    CSandbox sandbox(false);
    const std::string path = sandbox.Path("package.bin.~P2S");
    WriteFileText(path, "x");
    SetFileHidden(path, true);
    char value[8] = {};
    // The hidden mark is stored as the user.hidden attribute with the value "1".
    const ssize_t n = ::getxattr(path.c_str(), "user.hidden", value, sizeof(value));
    // File systems without user attributes fail with ENOTSUP, and then only a note is printed.
    if (n < 0 && errno == ENOTSUP) {
        std::printf("note: no user extended attributes on this file system\n");
    } else {
        EXPECT_EQ(std::string(value, n > 0 ? static_cast<std::size_t>(n) : 0), "1");
    }
    SetFileHidden(path, false);
    // Clearing the mark removes the attribute, so reading it back fails.
    EXPECT_LT(::getxattr(path.c_str(), "user.hidden", value, sizeof(value)), 0);
    SetFileHidden(sandbox.Path("missing"), true); // nothing to mark, nothing to fail
}

} // namespace
