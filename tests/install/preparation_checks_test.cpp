// Free space for the package and the installation, the running-product check
// and the 32-bit refusal.
#include "install/preparation_checks.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <limits>

#include "common/folder_probes.h"
#include "platform/child_process.h"
#include "platform/text_convert.h"
#include "tests/support/log_tail.h"
#include "tests/support/sandbox.h"
#include "tests/support/scoped_env.h"

namespace {

// With the flag set the estimate is five times the package size and without it four, so 100 MB
// gives 500 MB or 400 MB, and a zero size stays zero.
TEST(PreparationChecks, InstallEstimate) {
    constexpr std::uint64_t kMb = 1024 * 1024;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(CPreparationChecks::InstallEstimate(100 * kMb, true), 500 * kMb);
    EXPECT_EQ(CPreparationChecks::InstallEstimate(100 * kMb, false), 400 * kMb);
    EXPECT_EQ(CPreparationChecks::InstallEstimate(0, true), 0u);
    // An absurd size from the server saturates instead of wrapping to a small need.
    EXPECT_EQ(CPreparationChecks::InstallEstimate(kMax / 4 + 1, false), kMax);
    EXPECT_EQ(CPreparationChecks::InstallEstimate(kMax / 5 + 1, true), kMax);
}

// Two sandbox "drives" on the one real file system: the free bytes are the same
// for both, so the package size is chosen against them.
TEST(PreparationChecks, InstallSpaceAgainstTheFreeBytes) {
    CSandbox sandbox;
    const std::string driveA = sandbox.Path("a");
    const std::string driveB = sandbox.Path("b");
    // Writing the empty .keep files creates the Download and Programs folders; the free-space
    // probe needs folders that exist.
    WriteFileText(driveA + "/Download/.keep", "");
    WriteFileText(driveB + "/Programs/.keep", "");
    WriteFileText(driveA + "/Programs/.keep", "");
    // The colon-separated list makes the two sandbox folders count as separate drives, so driveA's
    // Programs shares a drive with Download while driveB's does not.
    CScopedEnv drives("ZEL_DRIVES", (driveA + ":" + driveB).c_str());
    const std::wstring download = Utf8ToWide(driveA + "/Download/");
    const std::wstring sameDrive = Utf8ToWide(driveA + "/Programs/");
    const std::wstring otherDrive = Utf8ToWide(driveB + "/Programs/");
    const std::uint64_t freeBytes = GetFreeDiskSpace(download);
    // Enough free space keeps the chosen size non-zero; a zero package size counts as unknown and
    // passes every check.
    ASSERT_GT(freeBytes, 1000000u);
    // 4.5 shares of this size fill the drive: four fit with room to spare, five do not.
    const std::uint64_t size = freeBytes * 2 / 9;
    struct Case {
        const char* name;
        std::wstring folder;
        bool forInstallation;
        std::uint64_t packageSize;
        bool enough;
        const char* logText;
    };
    // The last argument of HasInstallSpace is always the download folder, so whether the target
    // folder shares its drive decides between four and five shares; a package-only check compares
    // the size with the free bytes directly.
    const Case cases[] = {
        {"package fits", download, false, size, true, nullptr},
        {"package larger than the drive", download, false, freeBytes * 2, false, "pkg_size=["},
        {"install on another drive needs four shares", otherDrive, true, size, true, nullptr},
        {"install beside the package needs five", sameDrive, true, size, false, "estimate=["},
        {"unknown package size always passes", sameDrive, true, 0, true, nullptr},
        {"absurd package size fails", otherDrive, true, std::numeric_limits<std::uint64_t>::max(), false, "estimate=["},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log tail is made fresh in each case, so the counts below see only the lines this
        // case writes.
        CLogTail log;
        EXPECT_EQ(CPreparationChecks::HasInstallSpace(c.folder, c.forInstallation, c.packageSize, download), c.enough);
        if (c.logText != nullptr) {
            // A failure writes exactly one warning naming the folder, plus one line carrying the
            // field that failed, pkg_size or estimate.
            EXPECT_EQ(log.Count("[WARN] check install space size failed! dir=[" + WideToUtf8(c.folder)), 1);
            EXPECT_EQ(log.Count(c.logText), 1);
        } else {
            // A passing case must write no failure warning at all.
            EXPECT_EQ(log.Count("check install space size failed"), 0);
        }
    }
}

// IsRunning finds a process whose executable lies under the given folder and hands back its pid.
TEST(PreparationChecks, RunningProductUnderAFolder) {
    CSandbox sandbox;
    const std::string folder = sandbox.Path("Quillmark Writer/");
    const std::string program = folder + "bin/writer";
    std::filesystem::create_directories(folder + "bin");
    // A copy of sleep placed in the folder gives a live process whose program path lies under it.
    std::filesystem::copy_file("/bin/sleep", program, std::filesystem::copy_options::overwrite_existing);
    CChildProcess child;
    // The 30-second sleep keeps the child alive for the whole test; it is killed explicitly at the
    // end.
    ASSERT_TRUE(child.Start({program, "30"}));
    std::int32_t pid = -1;
    EXPECT_TRUE(CPreparationChecks::IsRunning(Utf8ToWide(folder), pid));
    EXPECT_EQ(pid, child.Pid());
    pid = -1;
    // The path differs from the real folder only in letter case; on a miss the pid is left
    // untouched.
    EXPECT_FALSE(CPreparationChecks::IsRunning(Utf8ToWide(sandbox.Path("quillmark writer/")), pid)); // case matters
    EXPECT_EQ(pid, -1);
    child.Kill();
    // Once the child is killed, nothing under the folder is reported running.
    EXPECT_FALSE(CPreparationChecks::IsRunning(Utf8ToWide(folder), pid));
}

// The server value decides whenever it is non-empty, and only "1" refuses, so "yes" is judged by
// the server yet passes; with an empty server value the local one decides the same way.
TEST(PreparationChecks, ThirtyTwoBitRefusal) {
    struct Case {
        const wchar_t* local;
        const wchar_t* server;
        bool refused;
        const char* judge;
    };
    const Case cases[] = {
        {L"1", L"0", false, "use server judge"},   {L"1", L"", true, "use local judge"},
        {L"0", L"1", true, "use server judge"},    {L"", L"", false, "use local judge"},
        {L"0", L"yes", false, "use server judge"},
    };
    CSandbox sandbox;
    for (const Case& c : cases) {
        ProductConfig local;
        local.NotSupportWin32 = c.local;
        ServerRuntimeConfig server;
        server.not_support_win32 = c.server;
        CLogTail log;
        // The server value is streamed into the failure message to tell the cases apart.
        EXPECT_EQ(CPreparationChecks::IsNotSupportX86(local, server), c.refused) << WideToUtf8(c.server);
        // Each call logs which side judged exactly once, together with the local value.
        EXPECT_EQ(log.Count(c.judge), 1);
        EXPECT_EQ(log.Count("[INFO] IsNotSupportX86 local config = " + WideToUtf8(c.local)), 1);
    }
}

} // namespace
