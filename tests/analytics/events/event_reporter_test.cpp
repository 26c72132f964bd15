// The event reporter against the local maker server: start-up with every super
// property, events waiting for initialisation, each catalogue event's own
// properties, a second start-up, and stopping with the server down or slow.
#include "analytics/events/event_reporter.h"

#include <chrono>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <thread>

#include "analytics/events/analytics_startup.h"
#include "analytics/events/event_names.h"
#include "common/client_identity.h"
#include "common/folder_probes.h"
#include "common/text_probes.h"
#include "config/maker_addresses.h"
#include "platform/platform_paths.h"
#include "platform/system_info.h"
#include "platform/text_convert.h"
#include "tests/analytics/events/analytics_records.h"
#include "tests/support/log_tail.h"
#include "tests/support/maker_journal.h"
#include "tests/support/sandbox.h"
#include "tests/support/scoped_env.h"

namespace {

using namespace zel_events;

// This is the bound, in milliseconds, for each WaitUntilSent that expects a send to finish. A
// short bound such as 200 is used only where nothing may go out.
constexpr int kSendMs = 20000;

// NormalSuperProperties builds its expected text from these same values. So changing one here
// means changing that text too: ProductID L"4711" appears there as the number "pid":4711, Channel
// as "psource", languageCode as "plang".
TrackInitParams DemoParams() {
    TrackInitParams params;
    params.ProductBrand = L"Quillmark";
    params.SceneCode = L"S7";
    params.ClipboardParam = L"clip=1";
    params.PrivacyPost = L"0";
    params.ProductID = L"4711";
    params.Channel = L"web_2024";
    params.ProductName = L"Quillmark Writer";
    params.languageCode = L"DEU";
    params.downloaderVersion = L"1.2.3.4";
    return params;
}

// This is the expected os_version: the running kernel's major and minor joined by a dot, so 6 and
// 8 give "6.8". The test fails here if the version cannot be read.
std::string KernelMajorMinor() {
    KernelVersion kernel;
    EXPECT_TRUE(GetKernelVersion(kernel));
    return std::to_string(kernel.major) + "." + std::to_string(kernel.minor);
}

// Every super property of a normal run with DemoParams, on the machine the
// fixture plays (x86-64, de_DE, UTC+5:30), keys in byte order.
std::string NormalSuperProperties(const std::string& distinctId, const std::string& plang = "DEU",
                                  const std::string& pver = "", const std::string& pname = "Quillmark Writer") {
    // Language, server version and name are parameters because a second TrackInit changes exactly
    // those. The defaults are what the first start-up sends. Only exe_name and os_version come
    // from the running machine; every other value comes from DemoParams, the fixture's environment
    // or constants of the reporter.
    return R"({"$lib":"cpp","$lib_version":"0.8","auto_install":"0","clipboard_param":"clip=1",)"
           R"("downloader_lang":"CHS","downloader_ver":"1.2.3.4","exe_name":")" +
           WideToUtf8(GetModuleFileTitle()) + R"(","os_version":")" + KernelMajorMinor() +
           R"(","osbit":64,"oslang":"de","ostype":"linux","oszone":5,"pbrand":"Quillmark","pid":4711,"plang":")" +
           plang + R"(","pname":")" + pname + R"(","psource":"web_2024","pver":")" + pver +
           R"(","scene_code":"S7","tid":"UA-Zel-Web","track_id":")" + distinctId + R"("})";
}

// Each test gets its own sandbox and locale, time zone and architecture variables. It also gets a
// running local maker server, which analytics is pointed at through ZEL_ANALYTICS_URLS.
class EventReporterTest : public ::testing::Test {
protected:
    // The log is made once, in the test program's sandbox, before any test's own.
    static void SetUpTestSuite() { InitLogFile(L"qmZEL.log"); }

    // The server must be started before its base URL is known. The list holds that URL twice,
    // separated by a space, so every entry leads to this test's server.
    void SetUp() override {
        ASSERT_TRUE(server_.Start()) << server_.LastError();
        const std::string urls = server_.BaseUrl() + " " + server_.BaseUrl();
        urls_ = std::make_unique<CScopedEnv>("ZEL_ANALYTICS_URLS", urls.c_str());
    }

    // The reporter keeps records it could not send in this file, inside the sandboxed temporary
    // folder.
    static std::string StagingPath() { return CPlatformPaths::TempFolder() + "zel_analytics"; }
    // This is the distinct id start-ups are expected to send: the client sign for DemoParams'
    // ProductBrand, converted to UTF-8.
    static std::string DistinctId() { return WideToUtf8(GetClientSign(L"Quillmark")); }

    // A fresh machine per test: registry (client identity), temporary folder, staging file.
    CSandbox sandbox_;
    // LC_ALL and LC_MESSAGES are unset because either, when set, overrides LANG under POSIX locale
    // rules. LANG then decides the expected "oslang":"de".
    CScopedEnv lcAll_{"LC_ALL", nullptr};
    CScopedEnv lcMessages_{"LC_MESSAGES", nullptr};
    CScopedEnv lang_{"LANG", "de_DE.UTF-8"};
    // TZ gives the expected "oszone":5, and ZEL_ARCH gives "osbit":64.
    CScopedEnv tz_{"TZ", "IST-5:30"};
    CScopedEnv arch_{"ZEL_ARCH", "x64"};
    // The server is declared after the sandbox and the variables, so it is built after them and
    // destroyed before them. Its URL variable needs the started server's port, so it is made in
    // SetUp and held by pointer.
    CMakerServer server_;
    std::unique_ptr<CScopedEnv> urls_;
};

// Both cases use a new reporter against the same server, so records build up in its journal. sent
// holds the count left by the previous case, and each case must add exactly one.
TEST_F(EventReporterTest, StartupEventCarriesEverySuperProperty) {
    struct Case {
        const wchar_t* privacyPost;
        std::string (*expected)(const std::string& distinctId);
    };
    const Case cases[] = {
        {L"0", [](const std::string& did) { return NormalSuperProperties(did); }},
        // Privacy-postpone mode tells the system type only, and auto_install is "2".
        {L"1",
         [](const std::string& did) {
             return R"({"$lib":"cpp","$lib_version":"0.8","auto_install":"2","clipboard_param":"clip=1",)"
                    R"("downloader_lang":"CHS","downloader_ver":"1.2.3.4","exe_name":")" +
                    WideToUtf8(GetModuleFileTitle()) +
                    R"(","ostype":"linux","pbrand":"Quillmark","pid":4711,"plang":"DEU","pname":"Quillmark Writer",)"
                    R"("psource":"web_2024","pver":"","scene_code":"S7","tid":"UA-Zel-Web","track_id":")" +
                    did + R"("})";
         }},
    };
    // Starts at zero for the first case; after each case it becomes the journal's record count.
    std::size_t sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.privacyPost));
        EventReporter reporter;
        TrackInitParams params = DemoParams();
        params.PrivacyPost = c.privacyPost;
        CAnalyticsStartup startup(params, reporter);
        // The first argument reappears as the project of the request target checked below; the
        // second becomes the "tid" super property.
        startup.TrackInit("UA_Zel_Web", "UA-Zel-Web");
        ASSERT_TRUE(reporter.IsInitialised());
        reporter.ReportEvent(kEventStartup);
        ASSERT_TRUE(reporter.WaitUntilSent(kSendMs));

        const std::vector<AnalyticsRecord> records = SentRecords(server_);
        ASSERT_EQ(records.size(), sent + 1);
        const AnalyticsRecord& record = records.back();
        EXPECT_EQ(record.event, "downloader_startup");
        EXPECT_EQ(record.distinctId, DistinctId());
        EXPECT_EQ(DistinctId().size(), 39u); // "{" + identifier + "G}"
        // The properties are compared as whole text, so an extra, missing or reordered key fails
        // this line.
        EXPECT_EQ(record.properties, c.expected(DistinctId()));
        const std::vector<MakerJournalEntry> batches = ReadMakerJournal(server_, "/sa");
        ASSERT_FALSE(batches.empty());
        // This checks only the newest batch, the one this case's start-up event went out in.
        EXPECT_NE(batches.back().text.find(R"("target":"/sa?project=UA_Zel_Web")"), std::string::npos);
        sent = records.size();
    }
}

// Events posted before initialisation are queued. Waiting cannot succeed because nothing may be
// sent, and the queue still holds all three.
TEST_F(EventReporterTest, EventsPostedBeforeInitialisationWaitAndGoOutInOrder) {
    EventReporter reporter;
    reporter.ReportPop(kPopInstallInit);
    reporter.ReportClick(kPopInstallInit, kButtonSettings);
    reporter.ReportEvent(kEventLanguageChanged);
    // Nothing goes anywhere before analytics is initialised.
    EXPECT_FALSE(reporter.WaitUntilSent(200));
    EXPECT_EQ(reporter.PendingCount(), 3u);
    EXPECT_TRUE(ReadMakerJournal(server_, "/sa").empty());

    CAnalyticsStartup startup(DemoParams(), reporter);
    // After initialisation the three queued events go out first, ahead of the start-up event
    // posted after it.
    startup.TrackInit("UA_Zel_Web", "UA-Zel-Web");
    reporter.ReportEvent(kEventStartup);
    ASSERT_TRUE(reporter.WaitUntilSent(kSendMs));
    EXPECT_EQ(reporter.PendingCount(), 0u);

    const std::vector<AnalyticsRecord> records = SentRecords(server_);
    EXPECT_EQ(EventsOf(records), (std::vector<std::string>{"downloader_pop", "downloader_click", "language_changed",
                                                           "downloader_startup"}));
    // Each carries every super property of the start-up, whenever the thread woke.
    for (const AnalyticsRecord& record : records) {
        // The pop and the click carry "pop_name" and "button"; the others have no keys of their
        // own. Removing those keys must leave exactly the normal super properties in every record.
        EXPECT_EQ(WithoutKeys(record.properties, {"pop_name", "button"}), NormalSuperProperties(DistinctId()))
            << record.event;
    }
}

// With the super properties of privacy-postpone InitAnalytics alone, what is
// left of a record's properties is the event's own.
TEST_F(EventReporterTest, CatalogueEventsCarryTheirOwnProperties) {
    EventReporter reporter;
    // With privacy-postpone set to true, only "$lib", "$lib_version", "ostype" and "tid" are super
    // properties, and the comparison below removes exactly those.
    reporter.InitAnalytics(AnalyticsServerUrls("UA_Zel_Web"), "did-1", "UA-Zel-Web", true);
    ASSERT_TRUE(reporter.IsInitialised());

    // A single download description serves the download case. Its type and domain come from the
    // same helpers checked in the download event tests.
    DownloadEventInfo download;
    download.type = DownloadTypeName(2);
    download.state = kStateFinish;
    download.times = 2;
    download.resumedown = 1;
    download.domain = DomainOfUrl("https://dl.quillmark.example/writer/setup.bin");
    download.speed = 1048576;
    download.duration = 40;
    download.error_code = 11;
    download.error_msg = "Md5 check failed";
    download.thread = 24;
    download.buffer = 65536;

    struct Case {
        void (*post)(EventReporter&, const DownloadEventInfo&);
        const char* event;
        std::string own;
    };
    // Among the cases, an empty property key drops its value ("pop_view" gives "{}"). A click with
    // an empty button has no "button" member, and a progress of 0 gives no "progress_rate".
    const Case cases[] = {
        {[](EventReporter& r, const DownloadEventInfo&) { r.ReportEvent(kEventFolderChanged); },
         "installation_folder_changed", "{}"},
        {[](EventReporter& r, const DownloadEventInfo&) { r.ReportEvent(kEventWeb, "page", kPageThankYou); },
         "downloader_web", R"({"page":"thank_you_page"})"},
        {[](EventReporter& r, const DownloadEventInfo&) { r.ReportEvent(kEventPopView, "", "ignored"); }, "pop_view",
         "{}"},
        {[](EventReporter& r, const DownloadEventInfo&) { r.ReportPop(kPopErrorFullDisk); }, "downloader_pop",
         R"({"pop_name":"error_full_disk"})"},
        {[](EventReporter& r, const DownloadEventInfo&) { r.ReportClick(kPopInstallInit, kButtonInstall, 0); },
         "downloader_click", R"({"button":"install","pop_name":"install_init"})"},
        {[](EventReporter& r, const DownloadEventInfo&) { r.ReportClick(kPopErrorSentLog, "", 0); }, "downloader_click",
         R"({"pop_name":"error_sent_log"})"},
        {[](EventReporter& r, const DownloadEventInfo&) {
             // A nonzero progress adds "progress_rate" as a number, here 37.
             r.ReportClick(kPopStopDownloading, kButtonStopDownloadingYes, 37);
         },
         "downloader_click", R"({"button":"stop_downloading_yes","pop_name":"stop_downloading","progress_rate":37})"},
        {[](EventReporter& r, const DownloadEventInfo&) { r.ReportCoverClick(L"3.2.1.0", kButtonCoverNo); },
         "downloader_click",
         R"({"button":"downloader_cover_no","cover_version":"3.2.1.0","pop_name":"downloader_cover"})"},
        {[](EventReporter& r, const DownloadEventInfo&) {
             // A package size of 5000000000, above the 32-bit range, must arrive whole as
             // "pkg_size". An error code of 0 leaves "error_msg" empty.
             r.ReportConfig(L"Writer", L"writer.exe", 5000000000LL, L"https://d/x86.bin", L"aa", L"https://d/x64.bin",
                            L"bb", L"", L"", 0);
         },
         "downloader_config",
         R"({"arm64_pkg_md5":"","arm64_pkg_url":"","error_code":0,"error_msg":"","exe_name":"writer.exe",)"
         R"("name":"Writer","pkg_md5":"aa","pkg_size":5000000000,"pkg_url":"https://d/x86.bin",)"
         R"("x64_pkg_md5":"bb","x64_pkg_url":"https://d/x64.bin"})"},
        {[](EventReporter& r, const DownloadEventInfo&) {
             // A nonzero configuration error code brings a message text with it, here for code 7.
             r.ReportConfig(L"", L"", 0, L"", L"", L"", L"", L"", L"", 7);
         },
         "downloader_config",
         R"({"arm64_pkg_md5":"","arm64_pkg_url":"","error_code":7,"error_msg":"Couldn't connect to server",)"
         R"("exe_name":"","name":"","pkg_md5":"","pkg_size":0,"pkg_url":"","x64_pkg_md5":"","x64_pkg_url":""})"},
        {[](EventReporter& r, const DownloadEventInfo&) { r.ReportDns("dl.quillmark.example", "10.0.0.1,10.0.0.2"); },
         "downloader_dns", R"({"domain":"dl.quillmark.example","ip":"10.0.0.1,10.0.0.2"})"},
        {[](EventReporter& r, const DownloadEventInfo& info) { r.ReportDownload(info); }, "downloader_download",
         R"({"buffer":65536,"domain":"dl.quillmark.example","duration":40,"error_code":11,)"
         R"("error_msg":"Md5 check failed","resumedown":1,"speed":1048576,"state":"finish","thread":24,)"
         R"("times":2,"type":"product"})"},
        {[](EventReporter& r, const DownloadEventInfo&) {
             // false gives "is_first_install":0, and error code 0 gives an empty message.
             r.ReportInstall(kTypeDepend, kStateFinish, 3, 2048, 12, 0, false);
         },
         "downloader_install",
         R"({"duration":12,"error_code":0,"error_msg":"","is_first_install":0,"speed":2048,"state":"finish",)"
         R"("times":3,"type":"depend"})"},
        {[](EventReporter& r, const DownloadEventInfo&) {
             // Code -1 takes its message from GetInstallerExitText(-1), and true gives
             // "is_first_install":1.
             r.ReportInstall(kTypeProduct, kStateFinish, 1, 0, 5, -1, true);
         },
         "downloader_install",
         R"({"duration":5,"error_code":-1,"error_msg":")" + WideToUtf8(GetInstallerExitText(-1)) +
             R"(","is_first_install":1,"speed":0,"state":"finish","times":1,"type":"product"})"},
        {[](EventReporter& r, const DownloadEventInfo&) {
             // The wide file name is expected as UTF-8 in "crashfilename".
             r.ReportCrash("0x0040ABCD", "1234", L"/opt/Quillmark/lib/libw\u00e9.so", L".text", 11);
         },
         "downloader_crash",
         "{\"crashaddr\":\"0x0040ABCD\",\"crashfilename\":\"/opt/Quillmark/lib/libw\xc3\xa9.so\","
         "\"crashoffset\":\"1234\",\"crashsection\":\".text\",\"error_code\":11,\"error_msg\":\"\"}"},
        {[](EventReporter& r, const DownloadEventInfo&) { r.ReportStartProduct(42); }, "start_product",
         R"({"error_code":42,"error_msg":""})"},
        {[](EventReporter& r, const DownloadEventInfo&) { r.ReportStartProduct(2); }, "start_product",
         R"({"error_code":2,"error_msg":")" + WideToUtf8(GetShellExecuteErrorText(2)) + R"("})"},
        {[](EventReporter& r, const DownloadEventInfo&) { r.ReportRedeemFailed(kPageFreeMembershipBenefits, 3); },
         "redeem_failed", R"({"error":3,"page":"free_membership_benefits"})"},
    };
    // All cases are posted one after another without waiting. Comparing records with cases by
    // index below relies on one record per post, arriving in posting order.
    for (const Case& c : cases) {
        c.post(reporter, download);
    }
    ASSERT_TRUE(reporter.WaitUntilSent(kSendMs));
    const std::vector<AnalyticsRecord> records = SentRecords(server_);
    // One record per case, so no post may be dropped or doubled.
    ASSERT_EQ(records.size(), std::size(cases));
    for (std::size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(cases[i].event);
        EXPECT_EQ(records[i].event, cases[i].event);
        EXPECT_EQ(records[i].distinctId, "did-1");
        EXPECT_EQ(WithoutKeys(records[i].properties, {"$lib", "$lib_version", "ostype", "tid"}), cases[i].own);
    }
}

TEST_F(EventReporterTest, ASecondTrackInitKeepsTheClientAndUpdatesTheLanguage) {
    CLogTail log;
    EventReporter reporter;
    CAnalyticsStartup startup(DemoParams(), reporter);
    startup.TrackInit("UA_Zel_Web", "UA-Zel-Web");
    reporter.ReportEvent(kEventStartup);
    ASSERT_TRUE(reporter.WaitUntilSent(kSendMs));

    // The user picks French; the server configuration has arrived meanwhile.
    startup.Params().languageCode = L"FRA";
    // serverVersion and serverName are expected as "pver" and "pname" from the second start-up on;
    // the first start-up sent both empty.
    startup.Params().serverVersion = L"7.1.0";
    startup.Params().serverName = L"Writer Pro";
    // This second TrackInit runs on the same CAnalyticsStartup and reporter as the first.
    startup.TrackInit("UA_Zel_Web", "UA-Zel-Web");
    reporter.ReportEvent(kEventLanguageChanged);
    ASSERT_TRUE(reporter.WaitUntilSent(kSendMs));

    const std::vector<AnalyticsRecord> records = SentRecords(server_);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].properties, NormalSuperProperties(DistinctId()));
    EXPECT_EQ(records[1].properties, NormalSuperProperties(DistinctId(), "FRA", "7.1.0", "Writer Pro"));
    // The second start-up keeps the client's distinct id.
    EXPECT_EQ(records[1].distinctId, records[0].distinctId);
    // Across both TrackInit calls, this exact init line is logged only once.
    EXPECT_EQ(log.Count("[INFO] analytics init tid=[UA-Zel-Web], did=[" + DistinctId() +
                        "], privacyPostpone=[0], result=[1]."),
              1);
    // There is one event line per reported event, two in all.
    EXPECT_EQ(log.Count("[INFO] analytics, event=["), 2);
}

// Nothing is lost when the server is down: StopSending returns, the records are
// in the staging file, and the next run sends them before its own.
TEST_F(EventReporterTest, StoppingWithTheServerDownKeepsTheRecordsForTheNextRun) {
    CMakerServer down;
    ASSERT_TRUE(down.Start());
    const std::string deadUrls = down.BaseUrl() + " " + down.BaseUrl();
    // Stopping the server right away leaves a URL list whose port has no server behind it.
    down.Stop();
    {
        // This is restored at the end of the block, so the next run below uses the fixture's live
        // server.
        CScopedEnv urls("ZEL_ANALYTICS_URLS", deadUrls.c_str());
        CLogTail log;
        EventReporter reporter;
        CAnalyticsStartup(DemoParams(), reporter).TrackInit("UA_Zel_Web", "UA-Zel-Web");
        reporter.ReportEvent(kEventStartup);
        reporter.ReportPop(kPopInstallInit);
        reporter.ReportClick(kPopInstallInit, kButtonClose);
        // StopSending returns true even though no send succeeded. Each record then logs one flush
        // failure, three in all.
        EXPECT_TRUE(reporter.StopSending());
        EXPECT_EQ(log.Count("[ERROR] analytics flush failed! event=["), 3);
        // Waits for the sending thread's exit line before Shutdown, so the staged file is complete
        // when read.
        EXPECT_TRUE(log.WaitFor("[INFO] analytics, exit thread.", 1));
        reporter.Shutdown();
        // The staged records keep their posting order.
        EXPECT_EQ(EventsOf(StagedRecords(StagingPath())),
                  (std::vector<std::string>{"downloader_startup", "downloader_pop", "downloader_click"}));
    }

    // The next run, with its server up.
    EventReporter next;
    // The next run sends the three staged records before its own start-up event.
    CAnalyticsStartup(DemoParams(), next).TrackInit("UA_Zel_Web", "UA-Zel-Web");
    next.ReportEvent(kEventStartup);
    ASSERT_TRUE(next.WaitUntilSent(kSendMs));
    const std::vector<AnalyticsRecord> records = SentRecords(server_);
    EXPECT_EQ(EventsOf(records), (std::vector<std::string>{"downloader_startup", "downloader_pop", "downloader_click",
                                                           "downloader_startup"}));
    ASSERT_EQ(records.size(), 4u);
    // records[2] is the staged click. Its properties, without its own keys, still equal the first
    // run's super properties, so staging kept the record as it was built.
    EXPECT_EQ(WithoutKeys(records[2].properties, {"pop_name", "button"}), NormalSuperProperties(DistinctId()));
    next.Shutdown();
    // After the records are sent, the staging file holds none, so the next run will not send them
    // again.
    EXPECT_TRUE(StagedRecords(StagingPath()).empty());
}

// A server that takes the batches but never answers: StopSending gives up after
// its bound, and the shutdown waits only for the send in progress; every record
// is kept.
TEST_F(EventReporterTest, StoppingWithASilentServerReturnsAndKeepsTheRecords) {
    MakerAnswer silent;
    silent.mode = MakerAnswer::Mode::Slow;
    silent.delayMs = 60000;
    // Only "/sa" answers this slowly; the server still takes the batches.
    server_.SetAnswer("/sa", silent);
    EventReporter reporter;
    CAnalyticsStartup(DemoParams(), reporter).TrackInit("UA_Zel_Web", "UA-Zel-Web");
    for (const char* pop : {kPopInstallInit, kPopDownloading, kPopInstalling}) {
        reporter.ReportPop(pop);
    }
    // StopSending's result is not checked here; the test requires only that it and Shutdown
    // return.
    reporter.StopSending();
    reporter.Shutdown();
    // All three records are staged in posting order, even though the server may already hold some
    // of them.
    const std::vector<AnalyticsRecord> staged = StagedRecords(StagingPath());
    ASSERT_EQ(staged.size(), 3u);
    EXPECT_EQ(EventsOf(staged), (std::vector<std::string>(3, "downloader_pop")));
    EXPECT_NE(staged[0].properties.find(R"("pop_name":"install_init")"), std::string::npos);
    EXPECT_NE(staged[1].properties.find(R"("pop_name":"downloading")"), std::string::npos);
    EXPECT_NE(staged[2].properties.find(R"("pop_name":"installing")"), std::string::npos);
}

// The engine's threads still post while the program shuts analytics down.
// Shutdown waits for the record in progress (held here with HoldRecords, as a
// slow server would hold its send); a post meanwhile is queued at once instead
// of waiting with it, and neither record is lost.
TEST_F(EventReporterTest, PostingDuringShutdownDoesNotWaitForTheSendInProgress) {
    EventReporter reporter;
    reporter.InitAnalytics(AnalyticsServerUrls("UA_Zel_Web"), "did-1", "UA-Zel-Web", true);
    ASSERT_TRUE(reporter.IsInitialised());
    // HoldRecords returns a held lock. While the test holds it, the reporter's thread cannot build
    // the record it has taken.
    std::unique_lock<std::mutex> hold = reporter.HoldRecords();
    reporter.ReportPop(kPopInstallInit);
    // Polls up to 1000 × 10 ms, 10 s in all, until the thread has taken the pop out of the queue.
    for (int i = 0; i < 1000 && reporter.PendingCount() != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(reporter.PendingCount(), 0u); // the thread has taken it and waits to build it
    // Shutdown runs on its own thread because it waits for the held record and would otherwise
    // block the test.
    std::thread shutdown([&reporter] { reporter.Shutdown(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // lets Shutdown reach its wait

    std::promise<void> posted;
    // The promise is set only once ReportPop returns, so the wait below measures the post alone.
    std::future<void> done = posted.get_future();
    std::thread poster([&reporter, &posted] {
        reporter.ReportPop(kPopDownloading);
        posted.set_value();
    });
    // The outcome is read before the lock is released. If the post had waited for the shutdown,
    // this times out after 10 s.
    const bool returned = done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // Releasing the lock must come before the joins. Otherwise the record in progress never
    // finishes, and neither Shutdown nor a blocked post can return.
    hold.unlock();
    poster.join();
    shutdown.join();
    EXPECT_TRUE(returned) << "the post waited for the shutdown";

    // The first record was taken before the shutdown and is sent; the second
    // is kept for the next run.
    const std::vector<AnalyticsRecord> sent = SentRecords(server_);
    // Only the record taken before the shutdown reaches the server.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].properties.find(R"("pop_name":"install_init")"), std::string::npos);
    const std::vector<AnalyticsRecord> staged = StagedRecords(StagingPath());
    ASSERT_EQ(staged.size(), 1u);
    // The post made during the shutdown is staged for the next run.
    EXPECT_NE(staged[0].properties.find(R"("pop_name":"downloading")"), std::string::npos);
}

// Stops a reporter that was never initialised.
TEST_F(EventReporterTest, WithoutInitialisationStoppingEndsTheThreadAndSendsNothing) {
    EventReporter reporter;
    reporter.ReportPop(kPopInstallInit);
    EXPECT_TRUE(reporter.StopSending());
    // The queued pop stays pending after stopping.
    EXPECT_EQ(reporter.PendingCount(), 1u);
    reporter.Shutdown();
    EXPECT_TRUE(ReadMakerJournal(server_, "/sa").empty());
    // Nothing reaches the server, and no staging file is made: records of a reporter that was
    // never initialised are not kept for a next run.
    EXPECT_FALSE(std::filesystem::exists(StagingPath()));
}

} // namespace
