// An unattended run killed (SIGKILL) in the middle of the product's download:
// the next run resumes from the temporary file's trailer, fetches only what is
// missing, and installs exactly the server's bytes.
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <thread>

#include "common/installed_products.h"
#include "common/md5.h"
#include "download/cache_file.h"
#include "platform/file_system.h"
#include "platform/text_convert.h"
#include "tests/e2e/e2e_fixture.h"

namespace fs = std::filesystem;

namespace {

constexpr char kPackage[] = "packages/2.3.0.1/demo-writer-setup-x64.bin";
constexpr char kPackageRoute[] = "/packages/2.3.0.1/demo-writer-setup-x64.bin";
// Large enough that the engine checkpoints its progress in the trailer before the end.
constexpr std::size_t kPackageSize = 72u << 20;
// Per connection: slow enough to stop the run in the middle of the download.
constexpr int kThrottle = 768 << 10;

// The first file under folder whose name ends with suffix; empty when none.
std::string FindFile(const std::string& folder, const std::string& suffix) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            return it->path().string();
        }
    }
    return {};
}

std::int64_t Missing(const std::map<std::int64_t, std::int64_t>& ranges) {
    std::int64_t missing = 0;
    for (const auto& [from, to] : ranges) {
        missing += to - from + 1;
    }
    return missing;
}

class UnattendedResumeTest : public E2eTest {};

TEST_F(UnattendedResumeTest, AKilledRunResumesFromTheTrailerAndInstallsTheServersBytes) {
    // The product package: the installer with pseudo-random bytes after it (the
    // program still runs; the installed copy is the whole file).
    std::string package = ReadFileText(ZEL_DEMO_WRITER_INSTALLER);
    ASSERT_FALSE(package.empty());
    const std::string oldMd5 = Md5OfBuffer(package.data(), package.size());
    std::mt19937_64 random(4711);
    while (package.size() < kPackageSize) {
        const std::uint64_t word = random();
        package.append(reinterpret_cast<const char*>(&word), sizeof(word));
    }
    const std::string md5 = Md5OfBuffer(package.data(), package.size());
    WriteFileText(DataPath(kPackage), package);
    EditRuntimeDocuments(oldMd5, md5);
    package.clear();
    Server().SetAnswer(kPackageRoute, MakerAnswer::Throttle(kThrottle));

    CZelRun& first = StartUnattended();
    // Wait for a checkpoint: the trailer of the temporary file says part of the
    // package is there, and the run configuration that the download is under way.
    std::string temp;
    std::string runConfig;
    std::map<std::int64_t, std::int64_t> missingAtKill; // from -> to, as the trailer listed them
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRunMs);
    for (;;) {
        ASSERT_FALSE(first.Wait(0).has_value()) << "the run ended before it could be stopped\n" << MainLog();
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << MainLog();
        if (temp.empty()) {
            temp = FindFile(sandbox_.Root(), "demo-writer-setup-x64.bin.~P2S");
        }
        if (runConfig.empty()) {
            runConfig = FindFile(sandbox_.Root(), "ZEL_DOWNTASK_4711.xml");
        }
        std::map<std::int64_t, std::int64_t> ranges;
        if (!temp.empty() && !runConfig.empty() &&
            ReadFileText(runConfig).find("<Status>1</Status>") != std::string::npos &&
            ns_ZOR::ReadResumeTrailer(temp, static_cast<std::int64_t>(kPackageSize), ranges) &&
            Missing(ranges) < static_cast<std::int64_t>(kPackageSize)) {
            missingAtKill = ranges;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    first.Kill();
    ASSERT_EQ(first.Wait(0), 128 + SIGKILL);
    ASSERT_FALSE(IsProductInstalled(L"Quillmark", 4711));
    const std::size_t killedAt = Journal().size();

    // The next run at full speed.
    Server().ClearAnswers();
    CZelRun& second = StartUnattended();
    ASSERT_EQ(second.Wait(kRunMs), 0) << Output(1) << MainLog();

    // Only what was missing was fetched again: every range of the package the
    // second run asked for lies inside a range the trailer listed as missing
    // (a checkpoint after the trailer was read only shrinks those ranges).
    const std::vector<MakerJournalEntry> entries = Journal();
    int ranged = 0;
    for (std::size_t i = killedAt; i < entries.size(); ++i) {
        const MakerJournalEntry& entry = entries[i];
        if (entry.path != kPackageRoute || entry.method != "GET") {
            continue;
        }
        CJsonDoc file;
        ASSERT_TRUE(entry.doc.Get("file", file)) << entry.text;
        std::int64_t from = -1;
        std::int64_t to = -1;
        ASSERT_TRUE(file.Get("first", from)) << entry.text;
        ASSERT_TRUE(file.Get("last", to)) << entry.text;
        auto inside = missingAtKill.upper_bound(from);
        ASSERT_NE(inside, missingAtKill.begin()) << entry.text;
        --inside;
        EXPECT_LE(inside->first, from) << entry.text;
        EXPECT_LE(to, inside->second) << entry.text;
        ++ranged;
    }
    EXPECT_GT(ranged, 0);
    // The second run's own log (the first one's was moved aside when it started).
    const std::string log = ReadFileText(LogFolder() + "qmZEL.log");
    EXPECT_NE(log.find("[INFO] multi, resume download."), std::string::npos) << log;

    // Installed from exactly the server's bytes.
    const std::string folder = WideToUtf8(GetInstallPath(L"Quillmark", 4711));
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(Md5OfFile(WithSlash(folder) + "zel-test-product"), md5);
    EXPECT_FALSE(PathExists(temp));
}

} // namespace
