// Product launch and follow-up pages: the product started as the desktop user
// (never root) with its arguments and folder, the privacy parameter, the page
// addresses with their query, the jump-list rules and the report fields.
#include "install/product_launcher.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

#include "analytics/track/track_report.h"
#include "common/client_identity.h"
#include "common/simple_log.h"
#include "common/version_text.h"
#include "install/zel_mgr.h"
#include "net/base64.h"
#include "platform/registry.h"
#include "platform/text_convert.h"
#include "tests/install/install_test_support.h"
#include "tests/support/log_tail.h"

namespace {

// Desktop user id handed to the launcher through PKEXEC_UID; the records folder is given to this
// user so the recorder, running as it, can append there.
constexpr unsigned kUserUid = 65534;

// One program start as the recorder saw it.
struct Call {
    std::string uid;
    std::string cwd;
    std::vector<std::string> args;
};

// Rebuilds the calls from the recorder's lines: a uid line starts a fresh call, cwd and arg lines
// fill it, and only an end line adds it, so a block still being written is not counted.
std::vector<Call> ParseCalls(const std::string& text) {
    std::vector<Call> calls;
    Call call;
    std::size_t start = 0;
    while (start < text.size()) {
        // A last line with no newline makes find return npos, and the min clamps it to the text's
        // end.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = text.substr(start, end - start);
        if (line.rfind("uid=", 0) == 0) {
            // Resetting the whole call drops args left over from the previous block.
            call = Call{line.substr(4), {}, {}};
        } else if (line.rfind("cwd=", 0) == 0) {
            call.cwd = line.substr(4);
        } else if (line.rfind("arg=", 0) == 0) {
            call.args.push_back(line.substr(4));
        } else if (line == "end") {
            calls.push_back(call);
        }
        start = end + 1;
    }
    return calls;
}

// Each test gets a sandbox, a recorder that stands in both for the product program and for the
// page opener, and a manager with one startup product task.
class ProductLauncherTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        InitLogFile(L"qmZEL.log");
        CAnalyticsCapture::Instance(); // in the program's sandbox, which outlives every test
    }

    void SetUp() override {
        // The launcher switches to the desktop user's id, which only root may do, so other runs
        // skip.
        if (::geteuid() != 0) {
            GTEST_SKIP() << "starting programs as another user needs root";
        }
        // The report is shared by the process, so fields from an earlier test are cleared.
        GetTrackReport().Reset();
        std::filesystem::create_directories(sandbox_.Path("records"));
        ASSERT_EQ(::chown(sandbox_.Path("records").c_str(), kUserUid, kUserUid), 0);
        // Records every start in the file ZEL_TEST_LAUNCH_RECORD names.
        recorder_ = MakeShellProgram(sandbox_.Path("bin/recorder"),
                                     "{ echo \"uid=$(id -u)\"; echo \"cwd=$(pwd)\"; for a in \"$@\"; do echo "
                                     "\"arg=$a\"; done; echo end; } >> \"$ZEL_TEST_LAUNCH_RECORD\"");
        // Every page the launcher opens goes through the recorder, which logs the address as its
        // single argument.
        opener_ = std::make_unique<CScopedEnv>("ZEL_OPEN_COMMAND", recorder_.c_str());
        // Calls waits on this record, so every test starts with its own file.
        SetRecord("pages.txt");

        mgr_ = std::make_unique<ZelMgr>(nullptr);
        ProductConfig& product = mgr_->MutableProduct();
        product.ProductBrand = L"Quillmark";
        product.ProductName = L"Writer";
        product.ProductID = L"4711";
        product.StartupProduct = L"4711";
        product.PrivacyPost = L"0";
        product.SceneCode = L"S7";
        product.ServerHost = L"http://127.0.0.1:9/"; // no server: the local values stand
        // The jump list holds an invalid entry and a valid one separated by ";;"; the invalid one
        // must be skipped with a warning.
        product.Url_Jump = L"notaurl;;https://j.example/p?a=1";
        product.Url_Install = L"http://t.example/thanks?x=1";
        product.InstallErrorUrl = L"http://e.example/error";
        mgr_->PrepareDown();
        // Clearing the tasks after PrepareDown leaves only the task appended below.
        mgr_->Tasks().Clear();

        installDir_ = sandbox_.Path("opt/Quillmark/Writer/");
        std::filesystem::create_directories(installDir_);
        // The recorder copied in as the product's program makes each product start show up as a
        // recorded call.
        std::filesystem::copy_file(recorder_, installDir_ + "writer");
        DownloadTask task;
        task.id = 4711;
        task.kind = PT_PRODUCT;
        task.isStartup = true;
        task.name = L"Writer";
        // Both cbs_down parts of this address are rewritten to retry when the package page opens.
        task.url = L"http://d.example/cbs_down/writer.run?via=cbs_down";
        task.installDir = Utf8ToWide(installDir_);
        task.exePath = Utf8ToWide(installDir_ + "writer");
        // This version goes into the product_version field of the follow-up page query.
        task.packageVersion = L"2.0.0.1";
        mgr_->Tasks().Append(task);
    }

    void SetRecord(const std::string& name) {
        record_ = sandbox_.Path("records/" + name);
        recordEnv_.reset(); // restores the variable before it is set again
        recordEnv_ = std::make_unique<CScopedEnv>("ZEL_TEST_LAUNCH_RECORD", record_.c_str());
    }

    // The starts recorded once count of them have ended.
    std::vector<Call> Calls(std::size_t count) {
        // Polls for up to 2000 rounds of 5 ms, about 10 seconds, and then returns whatever has
        // been recorded, so a missing start shows as a short list.
        for (int i = 0; i < 2000 && ParseCalls(ReadFileText(record_)).size() < count; ++i) {
            ::usleep(5000);
        }
        return ParseCalls(ReadFileText(record_));
    }

    CSandbox sandbox_;
    // PKEXEC_UID names the desktop user while SUDO_UID is unset, so only the first source can
    // apply.
    CScopedEnv pkexec_{"PKEXEC_UID", "65534"};
    CScopedEnv sudo_{"SUDO_UID", nullptr};
    std::unique_ptr<CScopedEnv> opener_;
    std::unique_ptr<CScopedEnv> recordEnv_;
    std::string recorder_;
    std::string record_;
    std::string installDir_;
    std::unique_ptr<ZelMgr> mgr_;
};

// The product's own argument text is split into separate arguments, and the privacy parameter is
// added last when PrivacyPost is "1".
TEST_F(ProductLauncherTest, ProductStartsAsTheDesktopUserWithItsArguments) {
    // Taken once, since every case compares against the same privacy parameter.
    const std::string privacy = WideToUtf8(mgr_->GetPrivacyModeParams());
    struct Case {
        const char* name;
        std::wstring productArg;
        std::wstring privacyPost;
        std::string cwd; // empty: not checked (started where the installer is)
        std::vector<std::string> args;
    };
    const std::vector<Case> cases = {
        {"no parameters: in its folder", L"", L"0", "", {}},
        {"its own parameters, split without a shell", L"-a \"b c\" $(id)", L"0", "", {"-a", "b c", "$(id)"}},
        {"privacy parameter alone", L"", L"1", "", {privacy}},
        {"privacy parameter after its own", L"-a", L"1", "", {"-a", privacy}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new record file per case keeps Calls(1) from seeing the previous case's start.
        SetRecord("product-" + std::to_string(++n) + ".txt");
        mgr_->MutableProduct().PrivacyPost = c.privacyPost;
        mgr_->Tasks().Update(4711, [&c](DownloadTask& task) { task.arg = c.productArg; });
        // Status is set to "1" beforehand so that the reset to "0" after a start can be seen.
        mgr_->UpdateRunConfig([](RunConfig& config) { config.Status = L"1"; });
        EXPECT_TRUE(mgr_->StartupProduct());
        const std::vector<Call> calls = Calls(1);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].uid, "65534");
        EXPECT_EQ(calls[0].args, c.args);
        // The working directory is checked only in the case with no arguments.
        if (c.args.empty()) {
            EXPECT_EQ(calls[0].cwd + "/", installDir_);
        }
        EXPECT_EQ(mgr_->GetRunConfig().Status, L"0");
        // A successful start stores code 42 and a start time in the report.
        EXPECT_EQ(GetReportField("prodstartcode"), "42");
        EXPECT_FALSE(GetReportField("prodstarttime").empty());
    }
}

// The test installer, copied in as the product, writes who it runs as, its arguments and its
// environment to the file ZEL_TEST_PRODUCT_RECORD names.
TEST_F(ProductLauncherTest, InstalledTestProductRecordsTheUserAndEnvironment) {
    const std::string product = installDir_ + "zel-test-product";
    std::filesystem::copy_file(TEST_INSTALLER_PATH, product);
    const std::string record = sandbox_.Path("records/product.txt");
    CScopedEnv productRecord("ZEL_TEST_PRODUCT_RECORD", record.c_str());
    CScopedEnv display("DISPLAY", ":5");
    mgr_->Tasks().Update(4711, [&product](DownloadTask& task) {
        task.exePath = Utf8ToWide(product);
        task.arg = L"--open \"My Doc.txt\"";
    });
    ASSERT_TRUE(mgr_->StartupProduct());
    // Waits until the product has written its closing end line.
    ASSERT_TRUE(WaitForFileText(record, "end\n", 20000));
    const std::string text = ReadFileText(record);
    EXPECT_NE(text.find("start\nuid=65534\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\narg=--open\narg=My Doc.txt\n"), std::string::npos) << text;
    // HOME must point at the sandbox home and DISPLAY must be passed through, while PKEXEC_UID
    // must not reach the product.
    EXPECT_NE(text.find("\nenv HOME=" + sandbox_.Path("home") + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nenv DISPLAY=:5\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("PKEXEC_UID"), std::string::npos) << text;
}

// With PKEXEC_UID naming root, both the product start and the error page are refused, code 5 is
// stored, and the recorder never runs, so no record file is created.
TEST_F(ProductLauncherTest, NothingStartsAsRoot) {
    CScopedEnv root("PKEXEC_UID", "0");
    SetRecord("root.txt");
    EXPECT_FALSE(mgr_->StartupProduct());
    EXPECT_EQ(GetReportField("prodstartcode"), "5");
    EXPECT_FALSE(mgr_->OpenInstallErrorPage());
    EXPECT_FALSE(std::filesystem::exists(record_));
}

// A StartupProduct id with no matching task starts nothing and stores no code; the package page
// call still returns true but opens nothing and sets no browserdown field.
TEST_F(ProductLauncherTest, UnlistedStartupProduct) {
    mgr_->MutableProduct().StartupProduct = L"999";
    EXPECT_FALSE(mgr_->StartupProduct());
    EXPECT_TRUE(GetReportField("prodstartcode").empty());
    EXPECT_TRUE(mgr_->OpenPackagePage());
    EXPECT_TRUE(GetReportField("browserdown").empty());
    EXPECT_FALSE(std::filesystem::exists(record_));
}

TEST_F(ProductLauncherTest, PrivacyModeParameter) {
    const std::wstring params = mgr_->GetPrivacyModeParams();
    const std::wstring prefix = L"qmapplaunch://";
    ASSERT_EQ(params.rfind(prefix, 0), 0u);
    std::string raw;
    ASSERT_TRUE(Base64Decode(WideToUtf8(params.substr(prefix.size())), raw));
    EXPECT_EQ(raw, "{\"client_actions\":[{\"action\":\"goto\",\"data\":{\"trackId\":\"" +
                       WideToUtf8(GetOrCreateClientSign(L"Quillmark")) +
                       "\",\"pid\":\"4711\"},\"id\":\"\",\"module\":\"global\",\"StartUpArgs\":\"pop_privacy\"}]}");
}

// Opening the follow-up pages opens the thank-you page and the valid jump address, each with the
// same query appended after "&", and sends one downloader_web event for the thank-you page.
TEST_F(ProductLauncherTest, FollowUpPagesCarryTheQuery) {
    CAnalyticsCapture& analytics = CAnalyticsCapture::Instance();
    const std::size_t mark = analytics.Mark();
    CLogTail log;
    EXPECT_TRUE(mgr_->OpenFollowUpPages());
    const std::vector<Call> calls = Calls(2);
    ASSERT_EQ(calls.size(), 2u);
    std::vector<std::string> opened;
    for (const Call& call : calls) {
        EXPECT_EQ(call.uid, "65534");
        ASSERT_EQ(call.args.size(), 1u);
        opened.push_back(call.args[0]);
    }
    // The two pages may be recorded in either order, so they are sorted before comparing.
    std::sort(opened.begin(), opened.end());
    // The install time is the clock's: taken from the first address, the same in both.
    const std::size_t at = opened[0].find("&installtime=") + 13;
    const std::string time = opened[0].substr(at, opened[0].find('&', at) - at);
    EXPECT_FALSE(time.empty());
    EXPECT_EQ(time.find_first_not_of("0123456789"), std::string::npos) << time;
    const std::string query =
        "client_sign=" + WideToUtf8(GetOrCreateClientSign(L"Quillmark")) + "&m_nProductID=4711&installtime=" + time +
        "&product_version=2.0.0.1&zel_version=" + WideToUtf8(GetOwnVersionText()) + "&scene_code=S7";
    EXPECT_EQ(opened,
              (std::vector<std::string>{"http://t.example/thanks?x=1&" + query, "https://j.example/p?a=1&" + query}));
    EXPECT_NE(log.Text().find("[WARN] jump url=[notaurl] is invalid."), std::string::npos) << log.Text();
    // Opening the pages stores code 42 and an open time in the report.
    EXPECT_EQ(GetReportField("installpageopencode"), "42");
    EXPECT_FALSE(GetReportField("installpageopentime").empty());
    const std::vector<AnalyticsRecord> records = analytics.Since(mark);
    ASSERT_EQ(EventsOf(records), (std::vector<std::string>{"downloader_web"}));
    EXPECT_NE(records[0].properties.find("\"page\":\"thank_you_page\""), std::string::npos);
}

// Without a thank-you page the call returns false; an ftp one also gives false, though valid jump
// pages still open; an address with no query gets "?" before the query.
TEST_F(ProductLauncherTest, ThankYouPageRules) {
    struct Case {
        const char* name;
        std::wstring jumps;
        std::wstring thanks;
        bool result;
        std::vector<std::string> prefixes; // what opens, in sorted order
    };
    const std::vector<Case> cases = {
        {"no thank-you page", L"", L"", false, {}},
        {"invalid thank-you page", L"https://j.example/", L"ftp://t.example/", false, {"https://j.example/?"}},
        {"address without a query gets one", L"", L"https://t.example/", true, {"https://t.example/?client_sign="}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetRecord("rules-" + std::to_string(++n) + ".txt");
        mgr_->MutableProduct().Url_Jump = c.jumps;
        mgr_->MutableProduct().Url_Install = c.thanks;
        mgr_->PrepareDown();
        mgr_->Tasks().Clear();
        EXPECT_EQ(mgr_->OpenFollowUpPages(), c.result);
        std::vector<std::string> opened;
        // Calls waits for as many starts as the case expects to open.
        for (const Call& call : Calls(c.prefixes.size())) {
            opened.insert(opened.end(), call.args.begin(), call.args.end());
        }
        std::sort(opened.begin(), opened.end());
        ASSERT_EQ(opened.size(), c.prefixes.size());
        for (std::size_t i = 0; i < opened.size(); ++i) {
            EXPECT_EQ(opened[i].rfind(c.prefixes[i], 0), 0u) << opened[i];
        }
    }
}

// The query's product_version is the product package's version, or in a fork run the version of
// the dependent listed last; with neither, the server value, which is empty here.
TEST_F(ProductLauncherTest, ProductVersionOfTheQuery) {
    struct Case {
        const char* name;
        bool fork;
        std::wstring productVersion;
        std::wstring dependentVersion;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"the product package's version", false, L"2.0.0.1", L"9.9", "&product_version=2.0.0.1&"},
        {"a dependent listed last counts in a fork run", true, L"2.0.0.1", L"9.9", "&product_version=9.9&"},
        {"no package version: the server's (none here)", false, L"", L"9.9", "&product_version=&"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetRecord("version-" + std::to_string(++n) + ".txt");
        // The fork flag stays set into later cases, so each case sets it again.
        mgr_->SetForkRun(c.fork);
        mgr_->Tasks().Update(4711, [&c](DownloadTask& task) { task.packageVersion = c.productVersion; });
        DownloadTask dependent;
        dependent.id = 600 + n;
        dependent.kind = PT_DEPENDENT;
        dependent.packageVersion = c.dependentVersion;
        // Dependents pile up across cases with ids 601 to 603; the one just appended is always the
        // last listed.
        mgr_->Tasks().Append(dependent);
        // With no jump pages only the thank-you page opens, so one recorded call is expected.
        mgr_->MutableProduct().Url_Jump.clear();
        EXPECT_TRUE(mgr_->OpenFollowUpPages());
        const std::vector<Call> calls = Calls(1);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_NE(calls[0].args.at(0).find(c.expected), std::string::npos) << calls[0].args[0];
    }
}

// The package page reopens the task's address with cbs_down turned into retry, sets browserdown to
// "1" and sends one package_page event; the error page opens InstallErrorUrl as it is.
TEST_F(ProductLauncherTest, PackageAndErrorPages) {
    CAnalyticsCapture& analytics = CAnalyticsCapture::Instance();
    const std::size_t mark = analytics.Mark();
    EXPECT_TRUE(mgr_->OpenPackagePage());
    EXPECT_EQ(GetReportField("browserdown"), "1");
    EXPECT_EQ(Calls(1).at(0).args, (std::vector<std::string>{"http://d.example/retry/writer.run?via=retry"}));
    const std::vector<AnalyticsRecord> records = analytics.Since(mark);
    ASSERT_EQ(EventsOf(records), (std::vector<std::string>{"downloader_web"}));
    EXPECT_NE(records[0].properties.find("\"page\":\"package_page\""), std::string::npos);

    SetRecord("error.txt");
    EXPECT_TRUE(mgr_->OpenInstallErrorPage());
    EXPECT_EQ(Calls(1).at(0).args, (std::vector<std::string>{"http://e.example/error"}));
    mgr_->MutableProduct().InstallErrorUrl.clear();
    // An empty error address opens nothing and returns false.
    EXPECT_FALSE(mgr_->OpenInstallErrorPage());

    // Only http(s) addresses reach the browser handler, without surrounding blanks.
    SetRecord("trimmed.txt");
    mgr_->MutableProduct().InstallErrorUrl = L" \thttp://e.example/error2 \n";
    EXPECT_TRUE(mgr_->OpenInstallErrorPage());
    EXPECT_EQ(Calls(1).at(0).args, (std::vector<std::string>{"http://e.example/error2"}));
    SetRecord("refused.txt");
    for (const wchar_t* address :
         {L"file:///etc/shadow", L"-x http://e.example/", L"http://", L"javascript:alert(1)"}) {
        mgr_->MutableProduct().InstallErrorUrl = address;
        EXPECT_FALSE(mgr_->OpenInstallErrorPage());
        mgr_->Tasks().Update(4711, [address](DownloadTask& task) { task.url = address; });
        EXPECT_FALSE(mgr_->OpenPackagePage());
    }
    // None of the refused addresses reached the recorder, so its file was never created.
    EXPECT_FALSE(std::filesystem::exists(record_));

    // An address the handler would read as its option is never handed over.
    SetRecord("option.txt");
    // OpenUrlInBrowser is called directly, so the refusal is its own.
    EXPECT_FALSE(CProductLauncher(*mgr_).OpenUrlInBrowser(L"--help", false));
    EXPECT_FALSE(std::filesystem::exists(record_));
}

// The first task marked startup decides: a product gives the configured product name, a dependent
// its own task name, a framework task is passed over, and with none marked the product name
// stands.
TEST_F(ProductLauncherTest, StartupProductName) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, bool>> kindsAndStartup; // listed in this order
        std::wstring expected;
    };
    const std::vector<Case> cases = {
        {"startup product", {{PT_FRAMEWORK, true}, {PT_PRODUCT, true}}, L"Writer"},
        {"startup dependent", {{PT_PRODUCT, false}, {PT_DEPENDENT, true}}, L"Helper 2"},
        {"first startup task wins", {{PT_DEPENDENT, true}, {PT_PRODUCT, true}}, L"Helper 1"},
        {"none marked", {{PT_PRODUCT, false}}, L"Writer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mgr_->Tasks().Clear();
        int id = 0;
        for (const auto& [kind, startup] : c.kindsAndStartup) {
            DownloadTask task;
            task.id = ++id;
            task.kind = kind;
            task.isStartup = startup;
            task.name = L"Helper " + std::to_wstring(id);
            mgr_->Tasks().Append(task);
        }
        EXPECT_EQ(WideToUtf8(mgr_->GetStartupProductName()), WideToUtf8(c.expected));
    }
}

// The companion's program path is read from InstallName under its machine registry key; it is
// started as the desktop user with the single float-mode argument, and code 42 is stored.
TEST_F(ProductLauncherTest, CompanionProductStartsInFloatMode) {
    SetRecord("companion.txt");
    const std::string atelier = sandbox_.Path("opt/Quillmark/Atelier/atelier");
    std::filesystem::create_directories(sandbox_.Path("opt/Quillmark/Atelier"));
    std::filesystem::copy_file(recorder_, atelier);
    ASSERT_TRUE(CRegistry::WriteString(RegistryRoot::LocalMachine, L"Software\\Quillmark\\Quillmark Atelier",
                                       L"InstallName", Utf8ToWide(atelier), RegistryView::Native64));
    mgr_->StartCompanionProduct();
    const std::vector<Call> calls = Calls(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].uid, "65534");
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"-startmodel:floatmode"}));
    EXPECT_EQ(GetReportField("prodstartcode"), "42");
}

} // namespace
