// The install manager against the local maker server and the real download
// engine: preparation (runtime configuration, framework task, package family,
// size, folders, merged values, installed product), downloads with their
// digests checked, the fork instance once everything is downloaded, retries
// with and without a verified package, and the resumed run's old package.
#include "install/zel_mgr.h"

#include <condition_variable>
#include <filesystem>
#include <gtest/gtest.h>

#include "analytics/events/event_reporter.h"
#include "analytics/track/track_report.h"
#include "common/md5.h"
#include "config/local_product_xml.h"
#include "config/maker_addresses.h"
#include "download/host_table.h"
#include "platform/registry.h"
#include "platform/text_convert.h"
#include "tests/analytics/events/analytics_records.h"
#include "tests/download/engine_test_support.h"
#include "tests/install/install_test_support.h"
#include "tests/support/log_tail.h"
#include "tests/support/maker_journal.h"
#include "tests/support/sandbox.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_http_server.h"

namespace {

// The upper bound for every wait on engine threads, notifications and the fork recorder's output.
constexpr int kWaitMs = 60000;

// Bytes of a package: a script header with the version marker, then filler.
std::string PackageBytes(const std::string& version, std::size_t size, char seed) {
    // The header carries the version marker that is read after a download. The filler depends on
    // the seed and the index, so each package has its own bytes and digest. Example: with seed 'a'
    // at index 30 the byte is 'a' + (210 % 61) = 'a' + 27. If size is smaller than the header, the
    // loop adds nothing and the header is returned unchanged.
    std::string bytes = "#!/bin/sh\n# ZEL_FILE_VERSION=" + version + "\nexit 0\n";
    for (std::size_t i = bytes.size(); i < size; ++i) {
        bytes.push_back(static_cast<char>(seed + (i * 7) % 61));
    }
    return bytes;
}

// The view: waits for the tasks' ends.
class WaitingView : public ZelNotifyHandler {
public:
    void OnFinished(const DownloadTask& task, int result) override {
        std::lock_guard<std::mutex> guard(lock_);
        finished_.push_back({task, result});
        // Notifies while holding the lock so that a waiting WaitFor sees the new size as soon as
        // it wakes.
        changed_.notify_all();
    }
    void OnProgress(std::int64_t, std::int64_t, int, int) override {}
    void OnInstall(const DownloadTask&, int) override {}

    // The first count ends, or what arrived when the time is up.
    std::vector<std::pair<DownloadTask, int>> WaitFor(std::size_t count) {
        std::unique_lock<std::mutex> guard(lock_);
        changed_.wait_for(guard, std::chrono::milliseconds(kWaitMs), [&] { return finished_.size() >= count; });
        return finished_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::pair<DownloadTask, int>> finished_;
};

// A program standing in for this executable in a fork run: writes its arguments.
std::string WriteForkRecorder(const CSandbox& sandbox, const std::string& out) {
    // The script writes one argument per line into a temporary file and then renames it to out. A
    // reader therefore sees either no file or the complete file. The owner permissions make the
    // script executable.
    const std::string path = sandbox.Path("bin/zel");
    WriteFileText(path, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + out + ".tmp'\nmv '" + out +
                            ".tmp' '" + out + "'\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

class ZelMgrTest : public ::testing::Test {
protected:
    // The process's one analytics server, shared with the other install suites.
    static void SetUpTestSuite() { analytics_ = &CAnalyticsCapture::Instance().Server(); }
    static void TearDownTestSuite() { analytics_ = nullptr; }

    void SetUp() override {
        MakerServerOptions options;
        options.dataDir = sandbox_.Path("data");
        // Creates the data folder before the maker server starts serving it.
        WriteFileText(sandbox_.Path("data/.keep"), "");
        maker_ = std::make_unique<CMakerServer>(options);
        ASSERT_TRUE(maker_->Start()) << maker_->LastError();
        base_ = maker_->BaseUrl();
        // Both API bases point at the same local maker server.
        const std::string bases = base_ + " " + base_;
        apiBases_ = std::make_unique<CScopedEnv>("ZEL_API_BASES", bases.c_str());
        webTrack_ = std::make_unique<CScopedEnv>("ZEL_WEBTRACK_URL", base_.c_str());
        GetTrackReport().Reset();
        // The host table is reset so that host choices from earlier tests do not carry over.
        ns_ZOR::HostTable::Instance().Reset();

        // Four packages with distinct versions, sizes and seeds. Only the x64 product and the x64
        // helper are downloaded when ZEL_ARCH is x64.
        x86_ = PackageBytes("7.1.2.8", 150000, 'a');
        x64_ = PackageBytes("7.1.2.9", 420000, 'b');
        dependent_ = PackageBytes("2.0.0.1", 90000, 'c');
        framework_ = PackageBytes("4.8.0.0", 60000, 'd');
        WriteFileText(sandbox_.Path("data/packages/writer-x86.bin"), x86_);
        WriteFileText(sandbox_.Path("data/packages/writer-x64.bin"), x64_);
        WriteFileText(sandbox_.Path("data/packages/helper-x64.bin"), dependent_);
        WriteFileText(sandbox_.Path("data/packages/framework.bin"), framework_);
        download_ = sandbox_.Path("drive/Quillmark/Download/");
        std::filesystem::create_directories(download_);
        // The drive list points into the sandbox, so drive and free-space lookups stay inside it.
        drives_ = std::make_unique<CScopedEnv>("ZEL_DRIVES", sandbox_.Path("drive").c_str());
    }
    // The manager is destroyed before the report is cleared, so anything it records while stopping
    // is cleared as well.
    void TearDown() override {
        manager_.reset();
        GetTrackReport().Reset();
    }

    std::wstring Url(const std::string& path) const { return Utf8ToWide(base_ + path); }

    // Writes the runtime document that the maker server returns for product 4711. It contains both
    // product URLs with their digests, the framework requirement and URL, a thank-you page with a
    // back_url, the languages, a plain optional dependent 501, and a fork dependent 503. The test
    // chooses the x64 digest, so passing a wrong one makes the x64 download fail verification.
    void WriteRuntime(const std::string& productMd5) {
        WriteFileText(sandbox_.Path("data/runtime/4711.xml"),
                      "<qmrp><downloader><runtime><name>Writer Server</name><version>7.1.2</version>"
                      "<download_url>" +
                          base_ +
                          "/packages/writer-x86.bin</download_url>"
                          "<download_url_x64>" +
                          base_ +
                          "/packages/writer-x64.bin</download_url_x64>"
                          "<md5>" +
                          Md5OfBuffer(x86_.data(), x86_.size()) +
                          "</md5>"
                          "<md5_64>" +
                          productMd5 +
                          "</md5_64>"
                          "<netfx_minver>4.8</netfx_minver><netfxlite_url>" +
                          base_ +
                          "/packages/framework.bin</netfxlite_url>"
                          "<install_url>http://pages.test/thanks?back_url=http://server/back</install_url>"
                          "<languages>ENG,DEU</languages>"
                          "</runtime><bind>"
                          "<item><ProductID>501</ProductID><ProductName>Helper</ProductName>"
                          "<Url_Down>" +
                          base_ +
                          "/packages/helper-x86.bin</Url_Down>"
                          "<Url_Downx64>" +
                          base_ +
                          "/packages/helper-x64.bin</Url_Downx64>"
                          "<md5_64>" +
                          Md5OfBuffer(dependent_.data(), dependent_.size()) +
                          "</md5_64>"
                          "<ForceInstall>false</ForceInstall></item>"
                          "<item><ProductID>503</ProductID><ProductName>Companion</ProductName>"
                          "<Url_Down>" +
                          base_ +
                          "/packages/forked.bin</Url_Down>"
                          "<Url_Downx64>" +
                          base_ +
                          "/packages/forked.bin</Url_Downx64>"
                          "<ForkInstall>1</ForkInstall></item>"
                          "</bind></downloader></qmrp>");
    }

    // The engine may be nullptr for tests that only prepare. The fork recorder stands in as the
    // manager's own executable. The sender also checks that every report is for product 4711. Each
    // local product value here is later overridden or merged by the runtime document, PrivacyPost
    // "0" keeps installation unblocked, and the run config lives in the download folder.
    void MakeManager(std::unique_ptr<ns_ZOR::IDownloaderManager> engine) {
        ZelMgrOptions options;
        options.machine = {true, false};
        options.ownExecutable = Utf8ToWide(WriteForkRecorder(sandbox_, sandbox_.Path("fork-args.txt")));
        options.errorSender = [this](const ErrorReportSubject& subject, bool, const std::wstring& remark) {
            std::lock_guard<std::mutex> guard(reportLock_);
            reports_.push_back(remark);
            EXPECT_EQ(subject.productId, L"4711");
            return true;
        };
        manager_ = std::make_unique<ZelMgr>(std::move(engine), options);
        manager_->SetNotifyHandler(&view_);
        ProductConfig& product = manager_->MutableProduct();
        product.ProductBrand = L"Quillmark";
        product.ProductName = L"Quillmark Writer";
        product.ProductExe = L"writer";
        product.ProductID = L"4711";
        product.PrivacyPost = L"0";
        product.ServerHost = Utf8ToWide(base_) + L"/";
        product.Downurl.Url_Down = Url("/packages/local-x86.bin");
        product.InstallTime = L"600";
        product.Url_Install = L"http://local/thanks";
        product.Languages = L"ENG";
        product.RunConfigPath = Utf8ToWide(download_) + L"ZEL_DOWNTASK_4711.xml";
        manager_->SetDownloadFolder(Utf8ToWide(download_));
    }

    // The product's "downloader_download" events from this test's package host.
    void CheckDownloadEvents(std::size_t mark) {
        const std::string domain = "\"domain\":\"" + base_.substr(base_.find("://") + 3) + "\"";
        std::vector<std::string> states;
        for (const AnalyticsRecord& record : CAnalyticsCapture::Instance().Since(mark)) {
            if (record.event == "downloader_download" && record.properties.find(domain) != std::string::npos &&
                record.properties.find("\"type\":\"product\"") != std::string::npos) {
                const bool begin = record.properties.find("\"state\":\"begin\"") != std::string::npos;
                const bool running = record.properties.find("\"state\":\"running\"") != std::string::npos;
                states.push_back(begin ? "begin" : running ? "running" : "other");
            }
        }
        // Only the product's events are counted, and they must be exactly one "begin" followed by
        // one "running".
        EXPECT_EQ(states, (std::vector<std::string>{"begin", "running"}));
    }

    std::vector<std::wstring> Reports() {
        std::lock_guard<std::mutex> guard(reportLock_);
        return reports_;
    }

    static CMakerServer* analytics_;
    CSandbox sandbox_;
    std::unique_ptr<CMakerServer> maker_;
    std::string base_;
    std::unique_ptr<CScopedEnv> apiBases_;
    std::unique_ptr<CScopedEnv> webTrack_;
    std::unique_ptr<CScopedEnv> drives_;
    CScopedEnv arch_{"ZEL_ARCH", "x64"};
    std::string x86_, x64_, dependent_, framework_;
    std::string download_;
    WaitingView view_;
    std::mutex reportLock_;
    std::vector<std::wstring> reports_;
    std::unique_ptr<ZelMgr> manager_;
};

CMakerServer* ZelMgrTest::analytics_ = nullptr;

TEST_F(ZelMgrTest, PreparesDownloadsVerifiesAndStartsTheForkInstance) {
    WriteRuntime(Md5OfBuffer(x64_.data(), x64_.size()));
    ASSERT_TRUE(CRegistry::WriteDword(RegistryRoot::LocalMachine, L"Software\\Quillmark\\Writer", L"PID", 4711,
                                      RegistryView::Native64));
    ASSERT_TRUE(CRegistry::WriteString(RegistryRoot::LocalMachine, L"Software\\Quillmark\\Writer", L"InstallInfo",
                                       L"done", RegistryView::Native64));
    ASSERT_TRUE(CRegistry::WriteString(RegistryRoot::LocalMachine, L"Software\\Quillmark\\Writer", L"Version",
                                       L"7.0.0.1", RegistryView::Native64));
    MakeManager(std::make_unique<ns_ZOR::DownloaderManager>());
    ZelMgr& m = *manager_;
    CLogTail log;
    m.PrepareDown();

    // The list: framework (the registry lacks it), product, the plain dependent;
    // the fork dependent is left to the fork run.
    const std::vector<DownloadTask> tasks = m.Tasks().Snapshot();
    // The framework task is listed first because the registry lacks the required version. The
    // product and dependent use the x64 URLs because ZEL_ARCH is x64. Dependent 503 is not listed
    // because it is left to the fork run.
    ASSERT_EQ(tasks.size(), 3u);
    EXPECT_EQ(tasks[0].id, kFrameworkTaskId);
    EXPECT_EQ(tasks[0].url, Url("/packages/framework.bin"));
    EXPECT_EQ(tasks[1].id, 4711);
    EXPECT_EQ(tasks[1].url, Url("/packages/writer-x64.bin"));
    // The digest list holds the x64 digest followed by a comma.
    EXPECT_EQ(tasks[1].md5List, Utf8ToWide(Md5OfBuffer(x64_.data(), x64_.size())) + L",");
    EXPECT_EQ(tasks[1].serverVersion, L"7.1.2");
    EXPECT_TRUE(tasks[1].isStartup);
    EXPECT_EQ(tasks[2].id, 501);
    EXPECT_EQ(tasks[2].url, Url("/packages/helper-x64.bin"));
    EXPECT_FALSE(tasks[2].force);
    for (const DownloadTask& task : tasks) {
        EXPECT_EQ(task.saveFolder, Utf8ToWide(download_));
    }
    EXPECT_TRUE(m.IsForkPending());
    // The package size comes from querying the server for the chosen x64 package.
    EXPECT_EQ(m.PackageSize(), x64_.size());
    EXPECT_EQ(m.InstallTime(), 600u);
    // The thank-you page keeps the runtime's install_url, but its back_url value is replaced by
    // the product's Url_Install.
    EXPECT_EQ(m.ThankYouPage(), L"http://pages.test/thanks?back_url=http://local/thanks");
    EXPECT_EQ(m.LanguageList(), L"ENG,DEU");
    EXPECT_EQ(m.DotNetMinVersion(), L"4.8");
    EXPECT_EQ(m.GetDisplayName(), L"Writer Server");
    EXPECT_EQ(m.StartupProductId(), 4711);
    EXPECT_EQ(GetReportField("downpackagebits"), "64");
    EXPECT_EQ(GetReportField("startupproduct"), "4711");
    EXPECT_EQ(GetReportField("dotnetver"), "4.8");
    EXPECT_FALSE(GetTrackReport().IsFirstInstall());
    EXPECT_EQ(log.Count("[INFO] PrepareDown"), 1);
    EXPECT_EQ(log.Count("[INFO] BuildProductAndDepentTask, bit=[64] package."), 1);
    EXPECT_EQ(log.Count("[INFO] query package size=[" + std::to_string(x64_.size()) + "] by domain_url."), 1);
    EXPECT_EQ(log.Count("[INFO] pid=[4711] already install version=[7.0.0.1]."), 1);
    // The runtime query carried the own version; the retention offer was asked for.
    EXPECT_FALSE(ReadMakerJournal(*maker_, "/rest/v2/downloader/runtime").empty());
    EXPECT_FALSE(ReadMakerJournal(*maker_, "/v1/product/downloader/recovery").empty());

    // The selected language and the window handle set here reappear as HostLang and HostHwnd on
    // the fork instance's command line.
    m.UpdateRunConfig([](RunConfig& run) { run.SelectLang = L"Bahasa Indonesia"; });
    m.SetMainWindow(77);
    const std::size_t eventMark = CAnalyticsCapture::Instance().Mark();
    m.StartDownTask(PT_FRAMEWORK);
    m.StartDownTask(PT_PRODUCT);
    m.StartDownTask(PT_DEPENDENT);
    EXPECT_EQ(m.GetRunConfig().Status, L"1");
    // The three tasks run on the engine's threads, so the test waits until all three ends arrive.
    const auto finished = view_.WaitFor(3);
    ASSERT_EQ(finished.size(), 3u);
    for (const auto& [task, result] : finished) {
        EXPECT_EQ(result, 0) << task.id;
        EXPECT_EQ(task.downState, kStateDone);
    }
    EXPECT_EQ(ReadFileText(download_ + "writer-x64.bin"), x64_);
    EXPECT_EQ(ReadFileText(download_ + "helper-x64.bin"), dependent_);
    EXPECT_EQ(ReadFileText(download_ + "framework.bin"), framework_);
    EXPECT_TRUE(m.IsVerified(4711));
    EXPECT_TRUE(m.IsVerified(501));
    // The runtime gives no digest for the framework package, so it is downloaded but not verified.
    EXPECT_FALSE(m.IsVerified(kFrameworkTaskId)); // no digest was given for it
    EXPECT_EQ(m.Tasks().Find(4711)->packageVersion, L"7.1.2.9");
    EXPECT_EQ(m.Tasks().Find(4711)->packagePath, Utf8ToWide(download_ + "writer-x64.bin"));
    EXPECT_TRUE(Reports().empty());

    // Everything downloaded: one fork instance with the host's language,
    // version and window.
    // The fork start follows the last end on the engine's thread.
    ASSERT_TRUE(WaitForFileText(sandbox_.Path("fork-args.txt"), "HostHwnd=77", kWaitMs));
    EXPECT_EQ(m.WaitForkInstance(kWaitMs), 0);
    EXPECT_EQ(m.ForkStartCount(), 1u);
    // HostVersion is the downloaded product's version, read from the package marker, not the
    // version in the runtime document.
    EXPECT_EQ(ReadFileText(sandbox_.Path("fork-args.txt")),
              "OnlyForkInstallDependent=1\nHostLang=Bahasa Indonesia\nHostVersion=7.1.2.9\nHostHwnd=77\n");
    // WriteForkRecorder is called again only to obtain the same script path. It rewrites the same
    // content.
    EXPECT_EQ(log.Count("[INFO] Fork install dependent: \n \"" +
                        WriteForkRecorder(sandbox_, sandbox_.Path("fork-args.txt")) + "\" OnlyForkInstallDependent=1"),
              1);
    EXPECT_EQ(log.Count("HostLang=\"Bahasa Indonesia\" HostVersion=7.1.2.9 HostHwnd=77"), 1);

    // A verified package that is still there is installed again, not downloaded.
    const std::size_t gets = ReadMakerJournal(*maker_, "/packages/writer-x64.bin").size();
    m.Tasks().Update(4711, [](DownloadTask& task) { task.installState = kStateFailed; });
    m.RetryTask(4711);
    const DownloadTask retried = *m.Tasks().Find(4711);
    EXPECT_EQ(retried.installState, kStateNone);
    EXPECT_EQ(retried.downState, kStateDone);
    EXPECT_FALSE(retried.md5List.empty());
    EXPECT_EQ(ReadMakerJournal(*maker_, "/packages/writer-x64.bin").size(), gets);

    // The first preparation of each task sent "begin" then "running", with the
    // package host as the domain.
    CheckDownloadEvents(eventMark);

    // After a successful run the product's download status is written as 3 and the framework's as
    // 3, matching the done state in the report test.
    EXPECT_TRUE(m.FillReportFields());
    EXPECT_EQ(GetReportField("packagesize"), std::to_string(x64_.size()));
    EXPECT_EQ(GetReportField("downstatus"), "3");
    EXPECT_EQ(GetReportField("prodcutver"), "7.1.2.9");
    EXPECT_EQ(GetReportField("dotnetdownstate"), "3");
}

// A wrong x64 digest makes the product download fail with a non-zero code. That failure sends one
// error report, leaves the task unverified and starts no fork instance. The retry then downloads
// the package again with an empty digest list, and this time it succeeds.
TEST_F(ZelMgrTest, RetryAfterADigestMismatchDownloadsWithoutADigest) {
    WriteRuntime("00112233445566778899AABBCCDDEEFF");
    MakeManager(std::make_unique<ns_ZOR::DownloaderManager>());
    ZelMgr& m = *manager_;
    m.PrepareDown();
    ASSERT_EQ(m.Tasks().Find(4711)->url, Url("/packages/writer-x64.bin"));

    m.StartDownTask(PT_PRODUCT);
    auto finished = view_.WaitFor(1);
    ASSERT_EQ(finished.size(), 1u);
    const int code = finished[0].second;
    EXPECT_NE(code, 0);
    EXPECT_EQ(finished[0].first.downState, kStateFailed);
    EXPECT_FALSE(m.IsVerified(4711));
    // The package with the wrong digest is not there under its name.
    EXPECT_NE(ReadFileText(download_ + "writer-x64.bin"), x64_);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0], L"pid=4711, download err=" + std::to_wstring(code));
    EXPECT_EQ(m.ForkStartCount(), 0u);

    // Only the retry counted here appears in downAttempts, so the total is 1.
    m.CountRetry(4711, false);
    m.RetryTask(4711);
    finished = view_.WaitFor(2);
    ASSERT_EQ(finished.size(), 2u);
    EXPECT_EQ(finished[1].second, 0);
    const DownloadTask task = *m.Tasks().Find(4711);
    EXPECT_EQ(task.downState, kStateDone);
    EXPECT_TRUE(task.md5List.empty());
    EXPECT_EQ(task.downAttempts, 1);
    EXPECT_EQ(ReadFileText(download_ + "writer-x64.bin"), x64_);
}

// Describes when the old temporary package is deleted. Status "1" in the run config marks a
// resumed run, and TmpPackagePath names the old file. Deletion happens only in a resumed run for a
// ".~P2S" file inside the download folder that is smaller than the queried package size. An equal
// or larger file is kept.
TEST_F(ZelMgrTest, ResumedRunKeepsOrDeletesTheOldTemporaryPackage) {
    struct Case {
        const char* name;
        std::string tempName; // relative to the download folder
        std::size_t tempSize;
        bool resumed;
        bool deleted;
    };
    const std::size_t full = x64_.size();
    const Case cases[] = {
        {"smaller than the package", "writer-x64.bin.~P2S", full / 2, true, true},
        {"the package's size", "writer-x64.bin.~P2S", full, true, false},
        {"larger", "writer-x64.bin.~P2S", full + 10, true, false},
        {"not a resumed run", "writer-x64.bin.~P2S", full / 2, false, false},
        {"not an engine temporary file", "notes.txt", 10, true, false},
        {"outside the download folder", "../outside.bin.~P2S", 10, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string temp = download_ + c.tempName;
        WriteFileText(temp, std::string(c.tempSize, 'x'));
        WriteFileText(download_ + "ZEL_DOWNTASK_4711.xml", "<config><Status>" + std::string(c.resumed ? "1" : "0") +
                                                               "</Status><TmpPackagePath>" + temp +
                                                               "</TmpPackagePath></config>");
        // Each case builds a new manager without an engine. The product size is still queried from
        // the maker server through the x64 URL set below.
        MakeManager(nullptr);
        ZelMgr& m = *manager_;
        m.MutableProduct().Downurl_x64.Url_Down = Url("/packages/writer-x64.bin");
        m.ReadRunConfig();
        ASSERT_EQ(m.IsResumedRun(), c.resumed);
        CLogTail log;
        m.BuildProductAndDepentTask();
        EXPECT_EQ(m.PackageSize(), full);
        EXPECT_EQ(std::filesystem::exists(temp), !c.deleted);
        EXPECT_EQ(log.Count("[INFO] delete old temp package."), c.deleted ? 1 : 0);
        EXPECT_EQ(m.DownloadFolder(), Utf8ToWide(download_));
        // The temporary file and the manager are removed so the next case starts from a clean
        // folder and a fresh run config read.
        std::filesystem::remove(temp);
        manager_.reset();
    }
}

// When the size query fails, the size is 0 and the package is saved in the folder on the drive
// with the most free space. Every task's save folder follows. With only the 32-bit URL set, the
// bits field is 32 even on x64.
TEST_F(ZelMgrTest, UnknownPackageSizeTakesTheLargestDrive) {
    MakeManager(nullptr);
    ZelMgr& m = *manager_;
    m.MutableProduct().Downurl.Url_Down = Url("/packages/missing.bin");
    m.SetDownloadFolder(Utf8ToWide(sandbox_.Path("elsewhere/")));
    CLogTail log;
    m.BuildProductAndDepentTask();
    EXPECT_EQ(m.PackageSize(), 0u);
    EXPECT_EQ(log.Count("[INFO] save the package on the max free disk."), 1);
    const std::wstring largest = GetDownloadFolder(L"Quillmark", false);
    ASSERT_FALSE(largest.empty());
    EXPECT_EQ(m.DownloadFolder(), largest);
    EXPECT_EQ(m.Tasks().Find(4711)->saveFolder, largest);
    EXPECT_EQ(GetReportField("downpackagebits"), "32");
}

// The fork instance starts once every listed download is complete, once, and
// only for a normal run that has fork dependents and the user's consent.
TEST_F(ZelMgrTest, ForkInstanceConditions) {
    // Each case builds a new manager with one plain dependent and one fork dependent, then drives
    // every listed task to success by hand. The plain dependent is skipped in one case, and the
    // test expects no fork start in that case. A second end with result 1, sent afterwards, must
    // not start another instance.
    struct Case {
        const char* name;
        bool forkRun;
        const wchar_t* agree;
        bool dependentDone; // the plain dependent has succeeded too
        std::size_t starts;
    };
    const Case cases[] = {
        {"all downloaded", false, L"1", true, 1},
        {"a dependent not yet started", false, L"1", false, 0},
        {"no consent", false, L"", true, 0},
        {"a fork run", true, L"1", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeManager(nullptr);
        ZelMgr& m = *manager_;
        m.MutableProduct().Downurl.Url_Down = Url("/packages/writer-x86.bin");
        DependentItem plain;
        plain.ProductID = L"501";
        plain.Url_Down = Url("/packages/helper-x86.bin");
        DependentItem forked;
        forked.ProductID = L"503";
        forked.Url_Down = Url("/packages/forked.bin");
        forked.ForkInstall = L"1";
        m.MutableProduct().Dependents = {plain, forked};
        m.SetForkRun(c.forkRun);
        m.UpdateRunConfig([&c](RunConfig& run) { run.AgreeExtInstall = c.agree; });
        m.BuildProductAndDepentTask();
        // A normal run marks the fork as pending, and a run set by SetForkRun reports itself as a
        // fork run.
        EXPECT_TRUE(m.IsForkRun() || m.IsForkPending());
        for (const DownloadTask& task : m.Tasks().Snapshot()) {
            if (task.id == 501 && !c.dependentDone) {
                continue; // size unknown, nothing downloaded: adds nothing to the sums
            }
            m.OnStarted(task.id);
            m.OnTotalSize(task.id, 100);
            m.OnProgress(task.id, 100, 100, 0);
            m.OnSucceeded(task.id, 0);
        }
        const std::vector<DownloadTask> listed = m.Tasks().Snapshot();
        if (!listed.empty()) {
            m.OnSucceeded(listed.front().id, 1); // a late second end changes nothing
        }
        m.WaitForkInstance(kWaitMs);
        EXPECT_EQ(m.ForkStartCount(), c.starts);
        manager_.reset();
    }
}

// The framework task follows the registry; for "2.0" the embedded checker would
// decide, and without its resources (as in this test program) the registry's
// answer stands.
TEST_F(ZelMgrTest, FrameworkTaskFollowsTheRegistry) {
    // Registry entries are written to the 32-bit view and are not removed between cases, so they
    // accumulate. The cases therefore depend on their order: the 2.0 case that finds no 2.0 entry
    // runs after the 4.8 entry has been written.
    const std::wstring ndp = L"Software\\Microsoft\\NET Framework Setup\\NDP\\";
    struct Case {
        const char* name;
        const wchar_t* minVersion;
        const wchar_t* installEntry; // written before the case (entries add up); null: none
        const wchar_t* entryVersion;
        bool task;
    };
    const Case cases[] = {
        {"no requirement", L"", nullptr, nullptr, false},
        {"4.8 missing", L"4.8", nullptr, nullptr, true},
        {"4.8 present", L"4.8", L"v4\\Full", L"4.8.04084", false},
        {"2.0 not satisfied by 4.8", L"2.0", nullptr, nullptr, true},
        {"2.0 present", L"2.0", L"v2.0.50727", L"2.0.50727.4927", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.installEntry != nullptr) {
            ASSERT_TRUE(CRegistry::WriteDword(RegistryRoot::LocalMachine, ndp + c.installEntry, L"Install", 1,
                                              RegistryView::Wow32));
            ASSERT_TRUE(CRegistry::WriteString(RegistryRoot::LocalMachine, ndp + c.installEntry, L"Version",
                                               c.entryVersion, RegistryView::Wow32));
        }
        GetTrackReport().Reset();
        MakeManager(nullptr);
        ZelMgr& m = *manager_;
        m.MutableProduct().Dotnetminver = c.minVersion;
        m.MutableProduct().Dotneturl = Url("/packages/framework.bin");
        m.PrepareDown();
        // Preparing a second time rebuilds the list instead of appending to it. The count stays at
        // one task, or two when a framework task is needed, and the framework task comes first.
        m.PrepareDown(); // a repeated preparation rebuilds the list
        EXPECT_EQ(m.Tasks().Count(), c.task ? 2u : 1u);
        const std::optional<DownloadTask> framework = m.Tasks().Find(kFrameworkTaskId);
        EXPECT_EQ(framework.has_value(), c.task);
        EXPECT_EQ(GetReportField("dotnetver"), c.task ? WideToUtf8(c.minVersion) : "");
        if (framework) {
            EXPECT_EQ(framework->url, Url("/packages/framework.bin"));
            EXPECT_EQ(m.Tasks().Snapshot().front().id, kFrameworkTaskId);
        }
        EXPECT_TRUE(GetTrackReport().IsFirstInstall());
        manager_.reset();
    }
}

// The view may be gone once the manager ends: the end events of the tasks the
// manager removes while it stops the engine are recorded, not told.
TEST_F(ZelMgrTest, ViewHearsNothingOnceTheManagerEnds) {
    // The server stalls for 3000 ms after the first 1000 bytes, so the download is certainly still
    // running when the manager is destroyed. The wait loop only makes sure some bytes have arrived
    // first.
    CTestHttpServer server;
    TestRoute route;
    route.body = x64_;
    route.fault.stallAfterBytes = 1000;
    route.fault.stallMs = 3000;
    server.SetRoute("/slow.bin", route);
    MakeManager(std::make_unique<ns_ZOR::DownloaderManager>());
    ZelMgr& m = *manager_;
    m.MutableProduct().Downurl.Url_Down = Utf8ToWide(server.Url("/slow.bin"));
    m.BuildProductAndDepentTask();
    ASSERT_EQ(m.PackageSize(), x64_.size());
    m.StartDownTask(PT_PRODUCT);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (m.Tasks().Find(4711)->downloadedBytes == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GT(m.Tasks().Find(4711)->downloadedBytes, 0);
    manager_.reset();
    // After the manager is gone, the view must have received no end notification, even for the
    // task that was stopped.
    EXPECT_TRUE(view_.WaitFor(0).empty());
}

// A server announcing an absurd size: the folder without room is left for the
// largest drive's, and every space check fails instead of wrapping around.
TEST_F(ZelMgrTest, AbsurdAnnouncedSizeFailsTheSpaceChecks) {
    // The server claims a length of 2^60. The manager still reports that size, logs that the
    // sandbox folder lacks room, and moves the save folder to the largest drive. Every space
    // check, with either flag and in either folder, reports too little room.
    CTestHttpServer server;
    TestRoute route;
    route.body = x86_;
    route.fault.declaredLength = std::int64_t{1} << 60;
    server.SetRoute("/huge.bin", route);
    MakeManager(nullptr);
    ZelMgr& m = *manager_;
    m.MutableProduct().Downurl.Url_Down = Utf8ToWide(server.Url("/huge.bin"));
    CLogTail log;
    m.BuildProductAndDepentTask();
    EXPECT_EQ(m.PackageSize(), std::uint64_t{1} << 60);
    EXPECT_EQ(log.Count("[WARN] update save folder, dir=[" + download_ + "], disk_free_size=["), 1);
    const std::wstring largest = GetDownloadFolder(L"Quillmark", false);
    EXPECT_EQ(m.DownloadFolder(), largest);
    EXPECT_EQ(m.Tasks().Find(4711)->saveFolder, largest);
    EXPECT_FALSE(m.CheckInstallSpace(m.DownloadFolder(), false));
    EXPECT_FALSE(m.CheckInstallSpace(m.DownloadFolder(), true));
    EXPECT_FALSE(m.CheckInstallSpace(Utf8ToWide(download_), true));
}

} // namespace
