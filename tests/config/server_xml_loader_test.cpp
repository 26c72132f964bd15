// The runtime configuration query against the local maker server: the exact
// address, the channel file, a full document, a later document that lacks
// elements, the bind items (replacement, bad ids, a flood), a server that is
// slow, down, answers garbage or 404, and the summary sent to reporting.
#include "config/server_xml_loader.h"

#include <gtest/gtest.h>
#include <memory>

#include "analytics/events/event_reporter.h"
#include "analytics/track/track_report.h"
#include "common/client_identity.h"
#include "config/maker_addresses.h"
#include "platform/text_convert.h"
#include "tests/analytics/events/analytics_records.h"
#include "tests/support/log_tail.h"
#include "tests/support/maker_journal.h"
#include "tests/support/sandbox.h"
#include "tests/support/scoped_env.h"

namespace {

constexpr int kSendMs = 20000;
constexpr char kRoute[] = "/rest/v2/downloader/runtime";

const char kFullRuntime[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<qmrp><downloader>
 <runtime>
  <name>Writer Server</name><version>7.1.2</version><process_name>writer</process_name>
  <install_url>http://s/thanks?back_url=x</install_url>
  <download_url_x64>http://s/x64.bin</download_url_x64><download_url_arm64>http://s/arm.bin</download_url_arm64>
  <download_url>http://s/x86.bin</download_url>
  <download_url_with_framework>http://s/f.bin</download_url_with_framework>
  <download_url_net>http://s/n.bin</download_url_net>
  <download_url_net_with_framework>http://s/nf.bin</download_url_net_with_framework>
  <banner_url>http://s/banner?a=1</banner_url><oiap_url>http://s/lic</oiap_url>
  <user_agreement_url>http://s/ua</user_agreement_url><privacy_agreement_url>http://s/pa</privacy_agreement_url>
  <md5>m32</md5><history_md5_32>h32</history_md5_32><md5_64>m64</md5_64><history_md5_64>h64</history_md5_64>
  <md5_arm64>ma</md5_arm64><history_md5_arm64>ha</history_md5_arm64>
  <filesize>5000000000</filesize><netfx_minver>4.8</netfx_minver><netfxlite_url>http://s/nf</netfxlite_url>
  <languages>ENG,DEU</languages><Url_Jump>http://s/j1;http://s/j2</Url_Jump>
  <install_error_url>http://s/err</install_error_url><custom_install_path>/opt/q</custom_install_path>
  <is_allow_install_admin_path>1</is_allow_install_admin_path><not_support_win32>1</not_support_win32>
  <download_process_config>55</download_process_config>
 </runtime>
</downloader></qmrp>)";

ProductConfig DemoConfig(const std::string& base) {
    ProductConfig config;
    config.ProductBrand = L"Quillmark";
    config.ProductName = L"Quillmark Writer";
    config.ProductID = L"4711";
    config.PrivacyPost = L"0";
    config.SceneCode = L"S7";
    config.ServerHost = Utf8ToWide(base) + L"/";
    config.Downurl.Url_Down = Utf8ToWide(base) + L"/packages/writer-x86.bin";
    config.BannerImg = L"http://local/banner";
    return config;
}

std::string Text(const std::wstring& text) {
    return WideToUtf8(text);
}

class ServerXmlLoaderTest : public ::testing::Test {
protected:
    // The process's reporter sends to one analytics server for the whole program.
    static void SetUpTestSuite() {
        analytics_ = new CMakerServer();
        ASSERT_TRUE(analytics_->Start()) << analytics_->LastError();
        const std::string urls = analytics_->BaseUrl() + " " + analytics_->BaseUrl();
        CScopedEnv env("ZEL_ANALYTICS_URLS", urls.c_str());
        GetEventReporter().InitAnalytics(AnalyticsServerUrls("UA_Zel_Web"), "did", "UA-Zel-Web", false);
    }
    static void TearDownTestSuite() {
        GetEventReporter().Shutdown();
        delete analytics_;
        analytics_ = nullptr;
    }

    void SetUp() override {
        MakerServerOptions options;
        options.dataDir = sandbox_.Path("data");
        WriteFileText(sandbox_.Path("data/.keep"), "");
        server_ = std::make_unique<CMakerServer>(options);
        ASSERT_TRUE(server_->Start()) << server_->LastError();
        webTrack_ = std::make_unique<CScopedEnv>("ZEL_WEBTRACK_URL", server_->BaseUrl().c_str());
        GetTrackReport().Reset();
        config_ = DemoConfig(server_->BaseUrl());
    }

    void WriteRuntime(const std::string& text) { WriteFileText(sandbox_.Path("data/runtime/4711.xml"), text); }

    // The "downloader_config" records the analytics server has received so far.
    static std::vector<AnalyticsRecord> ConfigEvents() {
        EXPECT_TRUE(GetEventReporter().WaitUntilSent(kSendMs));
        std::vector<AnalyticsRecord> found;
        for (const AnalyticsRecord& record : SentRecords(*analytics_)) {
            if (record.event == "downloader_config") {
                found.push_back(record);
            }
        }
        return found;
    }

    bool Load(ServerXmlOutcome& outcome) { return LoadServerXml(config_, runtime_, L"1.2.3", &outcome); }

    static CMakerServer* analytics_;
    CSandbox sandbox_;
    std::unique_ptr<CMakerServer> server_;
    std::unique_ptr<CScopedEnv> webTrack_;
    ProductConfig config_;
    ServerRuntimeConfig runtime_;
};

CMakerServer* ServerXmlLoaderTest::analytics_ = nullptr;

TEST_F(ServerXmlLoaderTest, QueryCarriesEscapedValuesAndPlatformOfTheMachine) {
    struct Case {
        const char* arch;
        const char* privacyPost;
        std::wstring sceneCode;
        std::string platform;
    };
    const std::vector<Case> cases = {
        {"x64", "0", L"S7", "linux_x64"},
        {"arm64", "0", L"S7", "linux_arm64"},
        {"x86", "1", L"a&platform=evil b", "linux_x86"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arch);
        CScopedEnv arch("ZEL_ARCH", c.arch);
        config_.PrivacyPost = Utf8ToWide(c.privacyPost);
        config_.SceneCode = c.sceneCode;
        server_->ClearAnswers();
        ServerXmlOutcome outcome;
        EXPECT_TRUE(Load(outcome));
        auto queries = ReadMakerJournal(*server_, kRoute);
        ASSERT_FALSE(queries.empty());
        std::string target;
        ASSERT_TRUE(queries.back().doc.Get("target", target));
        const std::string sign =
            std::string(c.privacyPost) == "1" ? "" : WideToUtf8(GetOrCreateClientSign(L"Quillmark"));
        std::string escapedSign;
        for (unsigned char ch : sign) {
            if (std::isalnum(ch) || ch == '-' || ch == '_' || ch == '.' || ch == '~') {
                escapedSign += static_cast<char>(ch);
            } else {
                AppendPercentEscaped(escapedSign, ch);
            }
        }
        const std::string scene = c.sceneCode == L"S7" ? "S7" : "a%26platform%3Devil%20b";
        EXPECT_EQ(target, "/rest/v2/downloader/runtime/?client_sign=" + escapedSign +
                              "&product_id=4711&zel=1.2.3&scene_code=" + scene + "&platform=" + c.platform);
        EXPECT_EQ(Text(outcome.url), server_->BaseUrl() + target);
        // The scene code stays one parameter: the server sees the platform once, unchanged.
        std::string platform;
        ASSERT_TRUE(queries.back().doc["query"].Get("platform", platform));
        EXPECT_EQ(platform, c.platform);
    }
    // A privacy-postponed run sends no client sign at all.
    EXPECT_NE(Text(BuildServerXmlUrl(config_, L"1.2.3", MachineArch{})).find("?client_sign=&product_id="),
              std::string::npos);
}

TEST_F(ServerXmlLoaderTest, ChannelFileLiesInXmlFolderBesideLocalPackage) {
    config_.AppID = L"app7";
    config_.Channel = L"web";
    WriteFileText(sandbox_.Path("data/packages/xml/app7_web.xml"),
                  "<qmrp><downloader><runtime><version>9.9</version></runtime></downloader></qmrp>");
    WriteRuntime(kFullRuntime); // not asked
    ServerXmlOutcome outcome;
    EXPECT_TRUE(Load(outcome));
    EXPECT_EQ(Text(outcome.url), server_->BaseUrl() + "/packages/xml/app7_web.xml");
    EXPECT_EQ(runtime_.version, L"9.9");
    EXPECT_EQ(runtime_.name, L"");
    EXPECT_TRUE(ReadMakerJournal(*server_, kRoute).empty());
    // Only one of the two set: the runtime query.
    config_.Channel.clear();
    EXPECT_NE(Text(BuildServerXmlUrl(config_, L"1.2.3", MachineArch{})).find("rest/v2/downloader/runtime/?"),
              std::string::npos);
}

TEST_F(ServerXmlLoaderTest, FullDocumentFillsEveryValueAndTheSummary) {
    WriteRuntime(kFullRuntime);
    const std::size_t before = ConfigEvents().size();
    ServerXmlOutcome outcome;
    EXPECT_TRUE(Load(outcome));
    EXPECT_EQ(outcome.resultCode, 0);
    EXPECT_TRUE(outcome.documentRead);
    const ServerRuntimeConfig& s = runtime_;
    const std::vector<std::pair<std::wstring, std::wstring>> expected = {
        {s.name, L"Writer Server"},
        {s.version, L"7.1.2"},
        {s.process_name, L"writer"},
        {s.install_url, L"http://s/thanks?back_url=x"},
        {s.download_url_x64, L"http://s/x64.bin"},
        {s.download_url_arm64, L"http://s/arm.bin"},
        {s.download_url, L"http://s/x86.bin"},
        {s.download_url_with_framework, L"http://s/f.bin"},
        {s.download_url_net, L"http://s/n.bin"},
        {s.download_url_net_with_framework, L"http://s/nf.bin"},
        {s.oiap_url, L"http://s/lic"},
        {s.user_agreement_url, L"http://s/ua"},
        {s.privacy_agreement_url, L"http://s/pa"},
        {s.md5, L"m32"},
        {s.history_md5_32, L"h32"},
        {s.md5_64, L"m64"},
        {s.history_md5_64, L"h64"},
        {s.md5_arm64, L"ma"},
        {s.history_md5_arm64, L"ha"},
        {s.filesize, L"5000000000"},
        {s.netfx_minver, L"4.8"},
        {s.netfxlite_url, L"http://s/nf"},
        {s.languages, L"ENG,DEU"},
        {s.Url_Jump, L"http://s/j1;http://s/j2"},
        {s.install_error_url, L"http://s/err"},
        {s.custom_install_path, L"/opt/q"},
        {s.is_allow_install_admin_path, L"1"},
        {s.not_support_win32, L"1"},
        {s.download_process_config, L"55"},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(Text(expected[i].first), Text(expected[i].second)) << "value " << i;
    }
    // The banner gets a time parameter after its own query.
    EXPECT_EQ(Text(s.banner_url).rfind("http://s/banner?a=1&_t=", 0), 0u) << Text(s.banner_url);
    EXPECT_EQ(GetReportField("serverxmlmd5"), "m32,h32,m64,h64,ma,ha");
    EXPECT_EQ(GetReportField("xmlprodcutver"), "7.1.2");
    EXPECT_EQ(ReadMakerJournal(*server_, "/api/v1/prodweb/trk").size(), 1u);
    const auto events = ConfigEvents();
    ASSERT_EQ(events.size(), before + 1);
    // The event's own properties, without the super properties every record carries.
    const std::string own = WithoutKeys(
        events.back().properties, {"$lib", "$lib_version", "os_version", "osbit", "oslang", "ostype", "oszone", "tid"});
    EXPECT_EQ(own, R"({"arm64_pkg_md5":"ma","arm64_pkg_url":"http://s/arm.bin","error_code":0,"error_msg":"",)"
                   R"("exe_name":"writer","name":"Writer Server","pkg_md5":"m32","pkg_size":5000000000,)"
                   R"("pkg_url":"http://s/x86.bin","x64_pkg_md5":"m64","x64_pkg_url":"http://s/x64.bin"})")
        << events.back().properties;
}

TEST_F(ServerXmlLoaderTest, LaterDocumentLackingElementsKeepsEarlierValues) {
    WriteRuntime(kFullRuntime);
    ServerXmlOutcome outcome;
    ASSERT_TRUE(Load(outcome));
    WriteRuntime("<qmrp><downloader><runtime><version>8.0</version><md5></md5><banner_url></banner_url>"
                 "</runtime></downloader></qmrp>");
    ASSERT_TRUE(Load(outcome));
    EXPECT_EQ(runtime_.version, L"8.0");
    EXPECT_EQ(runtime_.md5, L"");        // present and empty: taken
    EXPECT_EQ(runtime_.banner_url, L""); // empty: no time parameter, the local banner stays in force
    EXPECT_EQ(ChooseBanner(config_, runtime_), L"http://local/banner");
    EXPECT_EQ(runtime_.name, L"Writer Server"); // absent: kept
    EXPECT_EQ(runtime_.download_url_x64, L"http://s/x64.bin");
    EXPECT_EQ(runtime_.download_process_config, L"55");
    EXPECT_EQ(GetReportField("serverxmlmd5"), "h32,m64,h64,ma,ha");
}

TEST_F(ServerXmlLoaderTest, BindItemsReplaceLocalDependentsAndBadItemsAreDropped) {
    DependentItem localA;
    localA.ProductID = L"100";
    localA.Url_Down = L"http://local/a.bin";
    DependentItem localB;
    localB.ProductID = L"200";
    localB.Url_Down = L"http://local/b.bin";
    config_.Dependents = {localA, localB};
    WriteRuntime(R"(<qmrp><downloader><bind>
      <item><ProductID>100</ProductID><Url_Downx64>http://s/a64.bin</Url_Downx64><md5>a1</md5>
            <history_md5_64>a2</history_md5_64><md5_64>a3</md5_64><ForceInstall>false</ForceInstall></item>
      <item><ProductID>300</ProductID><Url_Down>http://s/c-first.bin</Url_Down></item>
      <item><ProductID>300</ProductID><Url_Down>http://s/c.bin</Url_Down><ProductArg>-x</ProductArg>
            <ForkInstall>1</ForkInstall></item>
      <item><ProductID>12ab</ProductID><Url_Down>http://s/bad.bin</Url_Down></item>
      <item><ProductID>200; rm</ProductID><Url_Down>http://s/bad.bin</Url_Down></item>
      <item><ProductID>99999999999</ProductID><Url_Down>http://s/big.bin</Url_Down></item>
      <item><ProductID>400</ProductID></item>
      <item><Url_Down>http://s/noid.bin</Url_Down></item>
    </bind></downloader></qmrp>)");
    CLogTail log;
    ServerXmlOutcome outcome;
    ASSERT_TRUE(Load(outcome));
    EXPECT_EQ(log.Count("bind.item id is not a number, dropped"), 3);
    EXPECT_EQ(log.Count("LoadServerXml bind.item pid=["), 8); // every item, kept or not
    EXPECT_EQ(outcome.itemsMerged, 3u);
    EXPECT_EQ(outcome.itemsDropped, 5u);
    ASSERT_EQ(config_.Dependents.size(), 3u);
    EXPECT_EQ(config_.Dependents[0].ProductID, L"200");
    EXPECT_EQ(config_.Dependents[0].Url_Down, L"http://local/b.bin");
    EXPECT_EQ(config_.Dependents[1].ProductID, L"100");
    EXPECT_EQ(config_.Dependents[1].Url_Down, L""); // the server item whole, not a mix
    EXPECT_EQ(config_.Dependents[1].Url_Downx64, L"http://s/a64.bin");
    EXPECT_EQ(config_.Dependents[2].ProductID, L"300");
    EXPECT_EQ(config_.Dependents[2].Url_Down, L"http://s/c.bin");
    EXPECT_EQ(config_.Dependents[2].ForceInstall, L"true");
    EXPECT_EQ(config_.Dependents[2].ProductArg, L"-x");
    EXPECT_EQ(config_.Dependents[2].ForkInstall, L"1");
    const auto bind = GetTrackReport().BindTasks();
    ASSERT_EQ(bind.count(100), 1u);
    EXPECT_EQ(bind.at(100).forkFlag, 0);
    EXPECT_EQ(bind.at(100).serverXmlMd5, "a1,a2,a3");
    ASSERT_EQ(bind.count(300), 1u);
    EXPECT_EQ(bind.at(300).forkFlag, 1);
    EXPECT_EQ(bind.count(12), 0u);
    EXPECT_EQ(bind.count(200), 0u);
}

TEST_F(ServerXmlLoaderTest, FloodOfBindItemsAndHugeValuesAreBounded) {
    std::string doc = "<qmrp><downloader><runtime><name>" + std::string(kMaxServerValueLength + 1, 'n') +
                      "</name><version>1.0</version></runtime><bind>";
    const std::size_t items = 5000;
    for (std::size_t i = 0; i < items; ++i) {
        doc += "<item><ProductID>" + std::to_string(1000 + i) + "</ProductID><Url_Down>http://s/" + std::to_string(i) +
               ".bin</Url_Down></item>";
    }
    doc += "</bind></downloader></qmrp>";
    WriteRuntime(doc);
    runtime_.name = L"earlier";
    CLogTail log;
    ServerXmlOutcome outcome;
    ASSERT_TRUE(Load(outcome));
    EXPECT_EQ(log.Count("more than 64 bind items, the rest ignored"), 1);
    EXPECT_EQ(log.Count("LoadServerXml bind.item pid=["), static_cast<int>(kMaxServerBindItems));
    EXPECT_EQ(log.Count("name ignored: 8193 characters"), 1);
    EXPECT_TRUE(runtime_.name == L"earlier") << runtime_.name.size() << " characters taken";
    EXPECT_EQ(runtime_.version, L"1.0");
    EXPECT_EQ(config_.Dependents.size(), kMaxServerBindItems);
    EXPECT_EQ(outcome.itemsMerged, kMaxServerBindItems);
    EXPECT_EQ(outcome.itemsDropped, items - kMaxServerBindItems);
    EXPECT_EQ(config_.Dependents.back().ProductID, std::to_wstring(1000 + kMaxServerBindItems - 1));
    EXPECT_EQ(GetTrackReport().BindTasks().size(), kMaxServerBindItems);
}

TEST_F(ServerXmlLoaderTest, FailedAnswersLeaveLocalValuesAndReportTheResult) {
    struct Case {
        const char* name;
        MakerAnswer answer;
        bool stopServer;
        int resultCode; // -1: any non-zero
    };
    const std::vector<Case> cases = {
        {"garbage", MakerAnswer::Garbage(), false, 0}, {"404", MakerAnswer::HttpStatus(404), false, 0},
        {"slow", MakerAnswer::Slow(12000), false, 28}, {"none", MakerAnswer::None(), false, -1},
        {"down", MakerAnswer::Garbage(), true, 7},
    };
    runtime_.name = L"earlier";
    WriteRuntime(kFullRuntime);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server_->ClearAnswers();
        server_->SetAnswer(kRoute, c.answer);
        if (c.stopServer) {
            server_->Stop();
        }
        const std::size_t before = ConfigEvents().size();
        const auto dependents = config_.Dependents.size();
        ServerXmlOutcome outcome;
        EXPECT_TRUE(Load(outcome));
        EXPECT_FALSE(outcome.documentRead);
        if (c.resultCode >= 0) {
            EXPECT_EQ(outcome.resultCode, c.resultCode);
        } else {
            EXPECT_NE(outcome.resultCode, 0);
        }
        EXPECT_EQ(runtime_.name, L"earlier");
        EXPECT_EQ(runtime_.version, L"");
        EXPECT_EQ(config_.Dependents.size(), dependents);
        EXPECT_EQ(ChooseDisplayName(config_, runtime_), L"earlier");
        const auto events = ConfigEvents();
        ASSERT_EQ(events.size(), before + 1);
        EXPECT_NE(events.back().properties.find("\"error_code\":" + std::to_string(outcome.resultCode) + ","),
                  std::string::npos)
            << events.back().properties;
        EXPECT_NE(events.back().properties.find(R"("name":"earlier")"), std::string::npos);
    }
}

} // namespace
