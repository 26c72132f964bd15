// Installations a user makes in the real installer window: consent, install,
// the download page, the product installed and started as the desktop user; a
// language chosen in the window's list, then the privacy box agreed to; and a
// run killed while downloading whose next start resumes in the window on its own.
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
#include "tests/e2e/window_e2e_fixture.h"

namespace fs = std::filesystem;

namespace {

const std::wstring kBrand = L"Quillmark";

// The controls whose text changes from second to second on the download page.
const std::vector<std::string> kProgressControls = {"progress_download", "lbl_progress_value", "lbl_progress_tip",
                                                    "lbl_wait_for_time_tip"};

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

class WindowInstallTest : public WindowE2eTest {
protected:
    // Checks the consent box and clicks install; the download page follows.
    void Install(const XWindow& main) {
        CheckConsent(main);
        ClickControl(main, "btn_install");
    }

    // The product was installed from exactly the server's bytes into the
    // machine's program folder, and started once as the desktop user.
    void ExpectInstalledAndStarted(const std::string& packageMd5) {
        ASSERT_TRUE(IsProductInstalled(kBrand, kProduct));
        EXPECT_EQ(GetInstalledVersion(kBrand, kProduct), L"2.3.0.1");
        const std::string folder = WideToUtf8(GetInstallPath(kBrand, kProduct));
        EXPECT_EQ(folder, sandbox_.Path("opt/Quillmark/Quillmark Demo Writer/"));
        EXPECT_EQ(Md5OfFile(folder + "zel-test-product"), packageMd5);
        ASSERT_TRUE(WaitForText(sandbox_.Path("user/product.started"), "end\n"));
        const std::string record = ProductRecord();
        EXPECT_EQ(record.rfind("start\nuid=" + std::to_string(kDesktopUid) + "\n", 0), 0u) << record;
        EXPECT_EQ(CountOf(record, "start\n"), 1u) << record;
    }
};

TEST_F(WindowInstallTest, TheUserConsentsClicksInstallAndTheProductIsInstalledAndStarted) {
    MarkFrameworkInstalled();
    SlowPackage(64 << 10);
    CZelRun& run = StartWindowed();
    const XWindow main = WaitForMainWindow(run);
    ASSERT_TRUE(WaitForBeforePage()) << MainLog();
    ExpectRender("before", main);

    // The settings area opens below the page and folds again.
    ClickControl(main, "btn_settings");
    ASSERT_TRUE(WaitForHeight(run, main, 440)) << MainLog();
    ExpectRender("before-settings", main, Masks({"edit_install_dir"}));
    ClickControl(main, "btn_settings");
    ASSERT_TRUE(WaitForHeight(run, main, 400)) << MainLog();

    // Nothing is downloaded before the user clicks install.
    EXPECT_EQ(PackageDownloads(), 0u);
    Install(main);
    ASSERT_TRUE(WaitForPop("downloading")) << MainLog();
    ExpectRender("downloading", main, Masks(kProgressControls));
    Server().ClearAnswers();

    ASSERT_EQ(run.Wait(kRunMs), 0) << MainLog();
    ExpectInstalledAndStarted(Md5OfFile(DataPath(kPackage)));

    // What the maker server heard: the pages in their order, the clicks, the
    // track report of a run that ended by starting the product.
    std::string missing;
    std::vector<std::string> pops;
    for (const AnalyticsRecord& record : Records()) {
        std::string pop;
        if (record.event == "downloader_pop" && CJsonDoc(record.properties).Get("pop_name", pop)) {
            pops.push_back(pop);
        }
    }
    std::string popText;
    for (const std::string& pop : pops) {
        popText += pop + "\n";
    }
    EXPECT_TRUE(InOrder(popText, {"install_init\n", "downloading\n", "downloader_finish\n"}, missing))
        << missing << " in\n"
        << popText;
    EXPECT_EQ(CountOf(popText, "error_"), 0u) << popText;
    EXPECT_TRUE(HasClick("install_init", "settings"));
    EXPECT_TRUE(HasClick("install_init", "install"));
    EXPECT_TRUE(HasClick("downloader_finish", "start_product"));
    EXPECT_EQ(TrackField("closetype"), "0");
    EXPECT_EQ(TrackField("installstatus"), "3");
    EXPECT_EQ(TrackField("selectlang"), "ENG");
    EXPECT_EQ(InstallerArguments(kProduct, 1).at(2), "/LANG=ENG");
}

TEST_F(WindowInstallTest, ALanguageChosenInTheListReappliesTheTextsAndReachesTheInstaller) {
    MarkFrameworkInstalled();
    CZelRun& run = StartWindowed();
    const XWindow main = WaitForMainWindow(run);
    ASSERT_TRUE(WaitForBeforePage()) << MainLog();

    // The wheel over the closed list chooses the next language of the
    // product's list: English, then Deutsch.
    const MaskRect list = skin_.Rect("cmb_language");
    ASSERT_TRUE(driver_->Scroll(main, list.x + list.width / 2, list.y + list.height / 2, true));
    ExpectRender("before-deutsch", main);

    // Install without the consent box: the privacy box asks, and agreeing installs.
    ClickControl(main, "btn_install");
    const std::optional<XWindow> privacy = WaitForBox(run, main);
    ASSERT_TRUE(privacy.has_value()) << MainLog();
    ExpectRender("box-privacy", *privacy);
    ClickBoxButton(*privacy, true);
    ASSERT_EQ(run.Wait(kRunMs), 0) << MainLog();
    ExpectInstalledAndStarted(Md5OfFile(DataPath(kPackage)));
    // The installer is told the new language, the maker server hears of the change.
    const std::vector<std::string> arguments = InstallerArguments(kProduct, 1);
    ASSERT_GT(arguments.size(), 2u);
    EXPECT_EQ(arguments[2], "/LANG=DEU");
    EXPECT_EQ(CountEvents("language_changed"), 1u) << MainLog();
    EXPECT_EQ(TrackField("selectlang"), "DEU");
}

TEST_F(WindowInstallTest, ARunKilledWhileDownloadingResumesOnItsOwnAndInstallsTheServersBytes) {
    MarkFrameworkInstalled();
    // The product package: the installer with pseudo-random bytes after it,
    // large enough for the engine to checkpoint before the end.
    constexpr std::size_t kPackageSize = 72u << 20;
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
    SlowPackage(768 << 10);

    CZelRun& first = StartWindowed();
    const XWindow main = WaitForMainWindow(first);
    ASSERT_TRUE(WaitForBeforePage()) << MainLog();
    Install(main);
    // A checkpoint: the trailer says part of the package is there and the run
    // configuration that the download is under way.
    std::string temp;
    std::string runConfig;
    std::map<std::int64_t, std::int64_t> missingAtKill;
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
        std::int64_t missing = 0;
        if (!temp.empty() && !runConfig.empty() &&
            ReadFileText(runConfig).find("<Status>1</Status>") != std::string::npos &&
            ns_ZOR::ReadResumeTrailer(temp, static_cast<std::int64_t>(kPackageSize), ranges)) {
            for (const auto& [from, to] : ranges) {
                missing += to - from + 1;
            }
        }
        if (missing > 0 && missing < static_cast<std::int64_t>(kPackageSize)) {
            missingAtKill = ranges;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    first.Kill();
    ASSERT_FALSE(IsProductInstalled(kBrand, kProduct));
    const std::size_t killedAt = Journal().size();
    const std::size_t clicksBefore = CountEvents("downloader_click", "button", "install");

    // The next start goes straight to the download page, at full speed.
    Server().ClearAnswers();
    CZelRun& second = StartWindowed();
    const XWindow resumed = WaitForMainWindow(second);
    ExpectRender("downloading", resumed, Masks(kProgressControls));
    ASSERT_EQ(second.Wait(kRunMs), 0) << MainLog();
    EXPECT_EQ(CountEvents("downloader_click", "button", "install"), clicksBefore) << "the resumed run needed a click";

    // Only what was missing was fetched again.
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
        EXPECT_LE(to, inside->second) << entry.text;
        ++ranged;
    }
    EXPECT_GT(ranged, 0);
    EXPECT_NE(ReadFileText(LogFolder() + "qmZEL.log").find("[INFO] multi, resume download."), std::string::npos);
    EXPECT_EQ(TrackField("resumedown"), "1");
    ExpectInstalledAndStarted(md5);
    EXPECT_FALSE(PathExists(temp));
}

} // namespace
