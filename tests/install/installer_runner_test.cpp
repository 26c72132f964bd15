// The installer runs: exact command lines and the argument vectors installers
// receive, exit codes turned into states, events, report items and error
// reports, the framework's third-failure rule, the verified-package rule and
// the package clean-up.
#include "install/installer_runner.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

#include "analytics/track/track_report.h"
#include "common/md5.h"
#include "common/simple_log.h"
#include "common/version_text.h"
#include "install/installer_process.h"
#include "install/task_planner.h"
#include "install/zel_mgr.h"
#include "platform/instance_lock.h"
#include "platform/platform_paths.h"
#include "platform/registry.h"
#include "platform/text_convert.h"
#include "tests/install/install_test_support.h"
#include "tests/support/log_tail.h"

namespace {

// The report's installer error items, in the order they were added.
std::vector<std::wstring> InstallErrorItems() {
    // Keeps the order in which the report received the items, so a test can compare against an
    // exact sequence such as the 302 item followed by the 303 item.
    std::vector<std::wstring> items;
    for (const std::wstring& item : GetTrackReport().Remarks1()) {
        // rfind starting at position 0 can only match at the very start, so this is a prefix test
        // that picks items shaped like {"install_err_302":2} and skips every other remark.
        if (item.rfind(L"{\"install_err_", 0) == 0) {
            items.push_back(item);
        }
    }
    return items;
}

// Each test gets a fresh manager set up as product 4711 "Writer" of brand "Quillmark", installing
// under "/opt/My Apps" (a path with a blank) in language "de". The expected command lines below
// are derived from these values.
class InstallerRunnerTest : public ::testing::Test {
protected:
    // Runs once per suite. Creating the capture here sets up the process-wide reporter before any
    // test posts an event, so every event a test causes reaches the shared server.
    static void SetUpTestSuite() {
        InitLogFile(L"qmZEL.log");
        CAnalyticsCapture::Instance(); // in the program's sandbox, which outlives every test
    }

    // Several tests call SetUp again inside their loops. Each call resets the report and replaces
    // the manager, so tasks never pile up between cases. handler_ and sandbox_ are not replaced,
    // so the recorded installs accumulate, and checks use back() for that reason.
    void SetUp() override {
        GetTrackReport().Reset();
        ZelMgrOptions options;
        // Collects each error report as "<remark>[ (with log)]" and answers true. The mutex is the
        // one Reports() copies under.
        options.errorSender = [this](const ErrorReportSubject&, bool withLog, const std::wstring& remark) {
            std::lock_guard<std::mutex> guard(reportLock_);
            reports_.push_back(WideToUtf8(remark) + (withLog ? " (with log)" : ""));
            return true;
        };
        mgr_ = std::make_unique<ZelMgr>(nullptr, options);
        ProductConfig& product = mgr_->MutableProduct();
        product.ProductBrand = L"Quillmark";
        product.ProductName = L"Writer";
        product.ProductID = L"4711";
        product.PrivacyPost = L"0";
        mgr_->UpdateRunConfig([](RunConfig& config) {
            config.InstallPath = L"/opt/My Apps";
            config.SelectLang = L"de";
        });
        // The window handle comes back in command lines as /ZELWIN=1A2B: upper-case hex without a
        // prefix.
        mgr_->SetMainWindow(0x1A2B);
        mgr_->SetNotifyHandler(&handler_);
        // The temporary folder ends in a separator; expected log paths append "ZEL-<id>.log" to it
        // directly.
        temp_ = CPlatformPaths::TempFolder();
        // Ends in '/', so Downloaded can append file names such as "setup-301.run" to it.
        downloads_ = sandbox_.Path("var/cache/Quillmark/");
    }

    // Builds a listed task that is not yet downloaded. exe is "run-" plus the name, which is why
    // expected exe paths end in, for example, "run-Writer".
    static DownloadTask Task(int id, int kind, const std::wstring& name = L"Part", bool startup = false) {
        DownloadTask task;
        task.id = id;
        task.kind = kind;
        task.name = name;
        task.exe = L"run-" + name;
        task.isStartup = startup;
        task.url = L"http://127.0.0.1:9/cbs_down/pkg-" + std::to_wstring(id);
        return task;
    }

    // A downloaded task whose package is a script that records its arguments
    // (one per line) in out and exits with code.
    DownloadTask Downloaded(int id, int kind, int code, const std::string& out, bool force = true) {
        // With 1000 bytes fetched between times 100 and 104, the download event reports a speed of
        // 1000 / (104 - 100) = 250, as checked in the exit-code test.
        DownloadTask task = Task(id, kind);
        task.force = force;
        task.downState = kStateDone;
        task.totalBytes = 1000;
        task.downStart = 100;
        task.downEnd = 104;
        // Packages are named setup-<id>.run in the download folder; the clean-up test expects
        // exactly this path in its log line.
        const std::string package = downloads_ + "setup-" + std::to_string(id) + ".run";
        // The script writes one received argument per line into out, so a test can see how the
        // command line was split. Every package here gets mode 0644; only the 0666 package in
        // PackageOthersCanChangeIsNeverRun is refused for its mode.
        MakeShellProgram(
            package, "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + out + "\"\nexit " + std::to_string(code),
            0644);
        task.packagePath = Utf8ToWide(package);
        return task;
    }

    // Dereferences the lookup without a check, so the task must already be listed.
    std::wstring Params(int id) const { return mgr_->Tasks().Find(id)->installParams; }
    // Returns a copy, so later updates to the list do not change what a test already holds.
    DownloadTask Listed(int id) const { return *mgr_->Tasks().Find(id); }
    // Copies under the lock that the error sender also takes.
    std::vector<std::string> Reports() {
        std::lock_guard<std::mutex> guard(reportLock_);
        return reports_;
    }

    // handler_ is declared before mgr_, so it is destroyed after the manager that keeps its
    // address.
    CSandbox sandbox_;
    CRecordingHandler handler_;
    std::unique_ptr<ZelMgr> mgr_;
    std::string temp_;
    std::string downloads_;
    std::mutex reportLock_;
    std::vector<std::string> reports_;
};

// Table-driven check of what BuildInstallPara writes into each task: the parameter string, the
// install folder and the exe path, plus the report's token.
TEST_F(InstallerRunnerTest, CommandLinesPerKind) {
    const std::wstring t = Utf8ToWide(temp_);
    // The install folder is InstallPath + brand + name + "/"; the second folder uses the
    // dependent's task name "Helper".
    const std::wstring writer = L"/opt/My Apps/Quillmark/Writer/";
    const std::wstring helper = L"/opt/My Apps/Quillmark/Helper/";
    struct Case {
        const char* name;
        std::function<void(ZelMgr&)> setUp; // config and tasks
        int id;                             // the task whose result is checked
        std::wstring params;
        std::wstring installDir;
        std::wstring exePath;
        // Defaults to empty because the report is reset in SetUp and only an installArg sets a
        // token.
        std::string token = {}; // the report's "token" afterwards
    };
    // The prefix shared by every task of product kind: silent switches, the language, and a log
    // named ZEL-<id>.log in the temporary folder.
    const std::wstring product = L"/VERYSILENT /NOPAGE /LANG=de /LOG=\"" + t + L"ZEL-4711.log\"";
    const std::vector<Case> cases = {
        {"startup product", [](ZelMgr& m) { m.Tasks().Append(Task(4711, PT_PRODUCT, L"Writer", true)); }, 4711,
         product + L" /installpath:\"" + writer + L"\" /DIR=\"" + writer + L"\" /ZELWIN=1A2B /PID=4711", writer,
         writer + L"run-Writer"},
        {"scene code, privacy, token and clipboard in this order",
         [](ZelMgr& m) {
             // "1" adds /POP_PRIVACY. The case shows the order: scene code, privacy, token, then
             // the clipboard text last.
             m.MutableProduct().PrivacyPost = L"1";
             // The clipboard text is appended as one quoted item with its inner quotes
             // backslash-escaped: clip=1 "x y" becomes "clip=1 \"x y\"".
             m.MutableProduct().ClipboardParam = L"clip=1 \"x y\"";
             DownloadTask task = Task(4711, PT_PRODUCT, L"Writer", true);
             // Becomes /SCENE_CODE=S7, and installArg becomes /TOKEN_PRODUCTINSTALL_ARG=tok=9,
             // which also sets the report token to "tok=9".
             task.sceneCode = L"S7";
             task.installArg = L"tok=9";
             m.Tasks().Append(task);
         },
         4711,
         product + L" /installpath:\"" + writer + L"\" /DIR=\"" + writer +
             L"\" /ZELWIN=1A2B /PID=4711 /SCENE_CODE=S7 /POP_PRIVACY /TOKEN_PRODUCTINSTALL_ARG=tok=9 \"clip=1 \\\"x "
             L"y\\\"\"",
         writer, writer + L"run-Writer", "tok=9"},
        {"product installed into the startup dependent's folder",
         [](ZelMgr& m) {
             // The product is not the startup task here, so it takes the startup dependent's
             // folder. Its exe path joins the Helper folder with the product's own exe name.
             m.Tasks().Append(Task(4711, PT_PRODUCT, L"Writer", false));
             m.Tasks().Append(Task(500, PT_DEPENDENT, L"Helper", true));
         },
         4711, product + L" /installpath:\"" + helper + L"\" /DIR=\"" + helper + L"\" /ZELWIN=1A2B /PID=4711", helper,
         helper + L"run-Writer"},
        {"startup dependent",
         [](ZelMgr& m) {
             // Same tasks, but checks the dependent. Its folder switches follow /PID, and its
             // "/installpath: " carries a blank before the quote, unlike the product's.
             m.Tasks().Append(Task(4711, PT_PRODUCT, L"Writer", false));
             m.Tasks().Append(Task(500, PT_DEPENDENT, L"Helper", true));
         },
         500,
         L"/VERYSILENT /NOPAGE /LANG=de /LOG=\"" + t + L"ZEL-500.log\" /ZELWIN=1A2B /PID=500 /installpath: \"" +
             helper + L"\" /DIR=\"" + helper + L"\"",
         helper, helper + L"run-Helper"},
        {"no startup task: empty folder switches",
         [](ZelMgr& m) { m.Tasks().Append(Task(4711, PT_PRODUCT, L"Writer", false)); }, 4711,
         product + L" /installpath:\"\" /DIR=\"\" /ZELWIN=1A2B /PID=4711", L"", L"run-Writer"},
        {"dependent that is not the startup product: no folder switch",
         [](ZelMgr& m) {
             // A dependent that is not the startup task gets no folder switches and empty folder
             // and exe paths, but its installArg still sets the token.
             DownloadTask task = Task(501, PT_DEPENDENT, L"Extra", false);
             task.installArg = L"abc";
             m.Tasks().Append(task);
         },
         501,
         L"/VERYSILENT /NOPAGE /LANG=de /LOG=\"" + t +
             L"ZEL-501.log\" /ZELWIN=1A2B /PID=501 /TOKEN_PRODUCTINSTALL_ARG=abc",
         L"", L"", "abc"},
        {"framework", [](ZelMgr& m) { m.Tasks().Append(Task(kFrameworkTaskId, PT_FRAMEWORK)); }, kFrameworkTaskId,
         L"/VERYSILENT /NOPAGE ", L"", L""},
        {"companion as the product",
         [](ZelMgr& m) { m.Tasks().Append(Task(kCompanionProductId, PT_PRODUCT, L"Atelier", true)); },
         kCompanionProductId,
         L"/VERYSILENT /NOPAGE /LANG=de /LOG=\"" + t +
             L"ZEL-10819.log\" /installpath:\"/opt/My Apps/Quillmark/Writer/\" "
             L"/DIR=\"/opt/My Apps/Quillmark/Writer/\" /ZELWIN=1A2B /PID=10819 /NOTRUN",
         writer, writer + L"run-Atelier"},
        {"companion dependent outside a fork run",
         [](ZelMgr& m) { m.Tasks().Append(Task(kCompanionProductId, PT_DEPENDENT, L"Atelier", false)); },
         kCompanionProductId, L"/VERYSILENT /NOPAGE /LANG=de /LOG=\"" + t + L"ZEL-10819.log\" /ZELWIN=1A2B /PID=10819",
         L"", L""},
    };
    // The fixture's own SetUp has already run once before the loop; calling it again per case
    // gives each case an empty task list.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.setUp(*mgr_);
        // Fills installParams, installDir and exePath of the listed tasks; Listed then reads a
        // copy.
        mgr_->BuildInstallPara(L"de");
        const DownloadTask task = Listed(c.id);
        EXPECT_EQ(WideToUtf8(task.installParams), WideToUtf8(c.params));
        EXPECT_EQ(WideToUtf8(task.installDir), WideToUtf8(c.installDir));
        EXPECT_EQ(WideToUtf8(task.exePath), WideToUtf8(c.exePath));
        // The framework case shows the shortest form, "/VERYSILENT /NOPAGE " with a trailing
        // blank. The companion product installs into the configured product's folder and adds
        // /NOTRUN.
        EXPECT_EQ(GetReportField("token"), c.token);
    }
}

// In a fork run the companion gets /NOTRUN and a /HOSTINFOPATH file in the temporary folder named
// zel_fork_atl_<something>.txt, holding UTF-16LE JSON.
TEST_F(InstallerRunnerTest, ForkRunCompanionGetsTheHostInformationFile) {
    mgr_->SetForkRun(true);
    mgr_->SetHostVersion(L"3.2.1.0");
    mgr_->Tasks().Append(Task(kCompanionProductId, PT_DEPENDENT, L"Atelier", false));
    // /LANG takes "fr" from this argument, while the file's selectlang stays "de" from the run
    // config.
    mgr_->BuildInstallPara(L"fr");
    const std::string params = WideToUtf8(Params(kCompanionProductId));
    const std::string head = "/VERYSILENT /NOPAGE /LANG=fr /LOG=\"" + temp_ +
                             "ZEL-10819.log\" /ZELWIN=1A2B /PID=10819 /NOTRUN /HOSTINFOPATH=\"" + temp_ +
                             "zel_fork_atl_";
    // rfind at 0 is a prefix test, so everything up to the file name must match exactly.
    ASSERT_EQ(params.rfind(head, 0), 0u) << params;
    ASSERT_EQ(params.back(), '"');
    // 15 is the length of /HOSTINFOPATH=" (1 + 12 + 1 + 1 characters). The file name runs from
    // there up to the closing quote, which is the last character.
    const std::size_t start = params.find("/HOSTINFOPATH=\"") + 15;
    const std::string file = params.substr(start, params.size() - 1 - start);
    // The first ".txt" found must sit at size - 4, so the name ends in it.
    EXPECT_EQ(file.find(".txt"), file.size() - 4) << file;
    // The file is read as raw bytes and decoded as UTF-16LE. The product id comes from the product
    // config and the version from SetHostVersion.
    EXPECT_EQ(
        Utf16LeToWide(reinterpret_cast<const std::uint8_t*>(ReadFileText(file).data()), ReadFileText(file).size()),
        L"{\"product_id\":\"4711\",\"prodcutver\":\"3.2.1.0\",\"zelversion\":\"" + GetOwnVersionText() +
            L"\",\"selectlang\":\"de\"}");
}

// The installer receives each switch as one argv element with its quotes removed. Shell syntax in
// the clipboard text reaches it as plain text and is never evaluated.
TEST_F(InstallerRunnerTest, InstallerReceivesItsCommandLineAsWholeArguments) {
    const std::string out = sandbox_.Path("argv.txt");
    const std::string marker = sandbox_.Path("shell-ran");
    mgr_->MutableProduct().PrivacyPost = L"1";
    // The clipboard text is the user's: quotes group it, nothing in it is run.
    mgr_->MutableProduct().ClipboardParam = L"k=\"a b\" $(touch " + Utf8ToWide(marker) + L");`id`";
    DownloadTask task = Downloaded(4711, PT_PRODUCT, 0, out);
    task.isStartup = true;
    task.exe = L"writer";
    task.sceneCode = L"S 1";
    task.installArg = L"t&u|v";
    mgr_->Tasks().Append(task);
    mgr_->BuildInstallPara(L"de");
    // The result is (every task of the kind finished, number of tasks of the kind): one product
    // task, which exited with 0.
    EXPECT_EQ(mgr_->InstallTask(PT_PRODUCT), std::make_pair(true, 1));
    // Blanks inside one value (the install folder, "S 1") stay in one argument. &, | and the
    // backslash-free clipboard text arrive unchanged.
    EXPECT_EQ(ReadFileText(out), "/VERYSILENT\n/NOPAGE\n/LANG=de\n/LOG=" + temp_ +
                                     "ZEL-4711.log\n/installpath:/opt/My Apps/Quillmark/Writer/\n"
                                     "/DIR=/opt/My Apps/Quillmark/Writer/\n/ZELWIN=1A2B\n/PID=4711\n/SCENE_CODE=S 1\n"
                                     "/POP_PRIVACY\n/TOKEN_PRODUCTINSTALL_ARG=t&u|v\nk=\"a b\" $(touch " +
                                     marker + ");`id`\n");
    EXPECT_FALSE(std::filesystem::exists(marker));
    // The manager keeps the product installer's log path, the same path the /LOG switch named.
    EXPECT_EQ(WideToUtf8(mgr_->InstallerLogPath()), temp_ + "ZEL-4711.log");
}

// Values holding switch-like text, quotes, trailing backslashes or a tab must come back from
// BuildArguments as exactly one argument each.
TEST_F(InstallerRunnerTest, UserAndServerValuesArriveAsOneArgumentEach) {
    struct Case {
        std::wstring clipboard;
        std::wstring installArg;
        std::wstring sceneCode;
    };
    const Case cases[] = {
        {L"KEY /DIR=/etc", L"a /LOG=/tmp/evil", L"S /DIR=/etc"},
        {L"\"x\" /DIR=\"/etc\"", L"t\" /X=\"1", L"\"S\" \"2\""},
        {L"ends\\ ", L"back\\ \\", L"tab\there"},
        {L"plain", L"tok=9", L"S7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.clipboard));
        SetUp();
        const std::string out = sandbox_.Path("argv.txt");
        mgr_->MutableProduct().ClipboardParam = c.clipboard;
        DownloadTask task = Downloaded(4711, PT_PRODUCT, 0, out);
        task.installArg = c.installArg;
        task.sceneCode = c.sceneCode;
        mgr_->Tasks().Append(task);
        mgr_->BuildInstallPara(L"de");
        // Splits the stored parameter string back into the argv the process will get. The last
        // three elements must be the raw values in the order scene code, token, clipboard.
        const std::vector<std::string> argv =
            CInstallerProcess::BuildArguments(task.packagePath, Listed(4711).installParams);
        // Guards the end() - 3 slice below.
        ASSERT_GE(argv.size(), 3u);
        EXPECT_EQ(std::vector<std::string>(argv.end() - 3, argv.end()),
                  (std::vector<std::string>{"/SCENE_CODE=" + WideToUtf8(c.sceneCode),
                                            "/TOKEN_PRODUCTINSTALL_ARG=" + WideToUtf8(c.installArg),
                                            WideToUtf8(c.clipboard)}));
        EXPECT_EQ(mgr_->InstallTask(PT_PRODUCT), std::make_pair(true, 1));
        // A line that is exactly "/DIR=/etc" or "/LOG=/tmp/..." would mean a value had been split
        // into a separate switch.
        EXPECT_EQ(ReadFileText(out).find("\n/DIR=/etc\n"), std::string::npos) << ReadFileText(out);
        EXPECT_EQ(ReadFileText(out).find("\n/LOG=/tmp/evil\n"), std::string::npos) << ReadFileText(out);
    }
}

// The private temporary folder cannot be had (another user took its name): the
// logs go to the download folder, never to a relative path, and no host
// information file is offered.
TEST_F(InstallerRunnerTest, LogsStayInTrustedFoldersWithoutThePrivateTemporaryFolder) {
    // temp_ ends in '/', so the last character is dropped to name the folder itself. A plain file
    // then takes its name, and TempFolder gives an empty result.
    const std::string temp = temp_.substr(0, temp_.size() - 1);
    const std::string aside = temp + "-aside";
    std::filesystem::rename(temp, aside);
    WriteFileText(temp, "taken");
    ASSERT_TRUE(CPlatformPaths::TempFolder().empty());

    mgr_->SetForkRun(true);
    // With no temporary folder, log switches point into this absolute download folder instead.
    mgr_->SetDownloadFolder(Utf8ToWide(downloads_));
    mgr_->Tasks().Append(Task(4711, PT_PRODUCT, L"Writer", true));
    mgr_->Tasks().Append(Task(kCompanionProductId, PT_DEPENDENT, L"Atelier", false));
    mgr_->BuildInstallPara(L"de");
    const std::string writer = "/opt/My Apps/Quillmark/Writer/";
    EXPECT_EQ(WideToUtf8(Params(4711)), "/VERYSILENT /NOPAGE /LANG=de /LOG=\"" + downloads_ +
                                            "ZEL-4711.log\" /installpath:\"" + writer + "\" /DIR=\"" + writer +
                                            "\" /ZELWIN=1A2B /PID=4711");
    EXPECT_EQ(WideToUtf8(mgr_->InstallerLogPath()), downloads_ + "ZEL-4711.log");
    // Even in a fork run, the companion gets no /HOSTINFOPATH without the temporary folder.
    EXPECT_EQ(WideToUtf8(Params(kCompanionProductId)),
              "/VERYSILENT /NOPAGE /LANG=de /LOG=\"" + downloads_ + "ZEL-10819.log\" /ZELWIN=1A2B /PID=10819 /NOTRUN");
    // Without a download folder either, no log switch at all.
    mgr_->SetDownloadFolder(L"relative/");
    mgr_->BuildInstallPara(L"de");
    EXPECT_EQ(WideToUtf8(Params(kCompanionProductId)), "/VERYSILENT /NOPAGE /LANG=de /ZELWIN=1A2B /PID=10819 /NOTRUN");
    EXPECT_EQ(WideToUtf8(Params(4711)).find("/LOG"), std::string::npos);

    // Removes the blocking file before moving the real folder back; the final assert confirms the
    // lookup works again for later tests.
    std::filesystem::remove(temp);
    std::filesystem::rename(aside, temp);
    ASSERT_EQ(CPlatformPaths::TempFolder(), temp_);
}

TEST_F(InstallerRunnerTest, InstallersStartInTheRootFolder) {
    // If the test already ran in "/", the check below could not tell whether the runner changed
    // folder.
    ASSERT_NE(std::filesystem::current_path(), std::filesystem::path("/"));
    const std::string out = sandbox_.Path("cwd.txt");
    DownloadTask task = Downloaded(4711, PT_PRODUCT, 0, out);
    // Replaces the argument-recording script with one that prints its working folder.
    MakeShellProgram(WideToUtf8(task.packagePath), "pwd > \"" + out + "\"", 0644);
    mgr_->Tasks().Append(task);
    mgr_->BuildInstallPara(L"de");
    EXPECT_EQ(mgr_->InstallTask(PT_PRODUCT), std::make_pair(true, 1));
    EXPECT_EQ(ReadFileText(out), "/\n");
}

// Quotes in the configured install path reach the installer inside the one /installpath and /DIR
// arguments. The path is kept verbatim, not replaced.
TEST_F(InstallerRunnerTest, QuotesInTheInstallFolderAddNoSwitches) {
    const std::string out = sandbox_.Path("argv.txt");
    const std::wstring folder = L"/opt/x\" /LOG=\"/tmp/evil\" \"";
    mgr_->UpdateRunConfig([&folder](RunConfig& config) { config.InstallPath = folder; });
    DownloadTask task = Downloaded(4711, PT_PRODUCT, 0, out);
    task.isStartup = true;
    mgr_->Tasks().Append(task);
    mgr_->BuildInstallPara(L"de");
    EXPECT_EQ(mgr_->InstallTask(PT_PRODUCT), std::make_pair(true, 1));
    const std::string dir = WideToUtf8(folder) + "/Quillmark/Writer/";
    EXPECT_EQ(ReadFileText(out), "/VERYSILENT\n/NOPAGE\n/LANG=de\n/LOG=" + temp_ + "ZEL-4711.log\n/installpath:" + dir +
                                     "\n/DIR=" + dir + "\n/ZELWIN=1A2B\n/PID=4711\n");
    EXPECT_EQ(WideToUtf8(Listed(4711).installDir), dir);
}

// Brand, product or dependent names that are "..", start with "..", contain '/', a quote or a
// control character are replaced by an id. For example, {"..", "../../etc", "a/b"} gives
// "4711/4711/" for the product and "4711/500/" for dependent 500. Inner dots and blanks, as in
// "Quill.mark" and "Writer 2", are kept.
TEST_F(InstallerRunnerTest, FolderNamesThatLeaveTheInstallFolderAreReplaced) {
    struct Case {
        const wchar_t* brand;
        const wchar_t* product;
        const wchar_t* dependent;
        const char* productDir;
        const char* dependentDir;
    };
    const Case cases[] = {
        {L"Quillmark", L"Writer", L"Helper", "Quillmark/Writer/", "Quillmark/Helper/"},
        {L"Quill.mark", L"Writer 2", L"Helper", "Quill.mark/Writer 2/", "Quill.mark/Helper/"},
        {L"..", L"../../etc", L"a/b", "4711/4711/", "4711/500/"},
        {L"Quill\"mark", L"Wri\nter", L"He\x7flper", "4711/4711/", "4711/500/"},
        {L"Quillmark", L"x\" /LOG=\"/tmp/evil", L"..hidden", "Quillmark/4711/", "Quillmark/500/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.productDir);
        SetUp();
        mgr_->MutableProduct().ProductBrand = c.brand;
        mgr_->MutableProduct().ProductName = c.product;
        // The product folder comes from ProductName set above; the dependent's folder comes from
        // its task name.
        mgr_->Tasks().Append(Task(4711, PT_PRODUCT, c.product, true));
        mgr_->Tasks().Append(Task(500, PT_DEPENDENT, c.dependent, true));
        mgr_->BuildInstallPara(L"de");
        EXPECT_EQ(WideToUtf8(Listed(4711).installDir), std::string("/opt/My Apps/") + c.productDir);
        EXPECT_EQ(WideToUtf8(Listed(500).installDir), std::string("/opt/My Apps/") + c.dependentDir);
    }
}

// Runs the real test installer from a copied package into a folder with a blank, then checks the
// switches it logged as it received them.
TEST_F(InstallerRunnerTest, TestInstallerInstallsIntoAFolderWithBlanks) {
    const std::string package = downloads_ + "writer-setup";
    std::filesystem::create_directories(downloads_);
    std::filesystem::copy_file(TEST_INSTALLER_PATH, package);
    mgr_->UpdateRunConfig([this](RunConfig& config) { config.InstallPath = Utf8ToWide(sandbox_.Path("My Apps")); });
    DownloadTask task = Task(4711, PT_PRODUCT, L"Writer", true);
    task.exe = L"zel-test-product";
    task.downState = kStateDone;
    task.packagePath = Utf8ToWide(package);
    // The digest list holds a non-matching entry and the package's real MD5; one matching entry is
    // enough to run.
    task.md5List = L"xyz," + Utf8ToWide(Md5OfFile(package));
    mgr_->Tasks().Append(task);
    mgr_->BuildInstallPara(L"de");
    EXPECT_EQ(mgr_->InstallTask(PT_PRODUCT), std::make_pair(true, 1));
    const std::string folder = sandbox_.Path("My Apps/Quillmark/Writer/");
    EXPECT_TRUE(std::filesystem::exists(folder + "zel-test-product"));
    EXPECT_EQ(WideToUtf8(Listed(4711).exePath), folder + "zel-test-product");
    const std::string log = ReadFileText(temp_ + "ZEL-4711.log");
    // The test installer logs each switch as `switch NAME="value"`. The whole folder in one value
    // shows the blank did not split it.
    EXPECT_NE(log.find("switch DIR=\"" + folder + "\"\n"), std::string::npos) << log;
    EXPECT_NE(log.find("switch installpath=\"" + folder + "\"\n"), std::string::npos) << log;
    EXPECT_NE(log.find("switch ZELWIN=\"1A2B\"\n"), std::string::npos) << log;
    EXPECT_EQ(Listed(4711).installState, kStateDone);
}

// 301 exits 0; 302 exits 2 but is optional; 303 exits 2, is forced and has a verified package.
TEST_F(InstallerRunnerTest, ExitCodesBecomeStatesEventsReportItemsAndErrorReports) {
    CAnalyticsCapture& analytics = CAnalyticsCapture::Instance();
    const std::size_t mark = analytics.Mark();
    mgr_->Tasks().Append(Downloaded(301, PT_DEPENDENT, 0, sandbox_.Path("301.txt")));
    mgr_->Tasks().Append(Downloaded(302, PT_DEPENDENT, 2, sandbox_.Path("302.txt"), false));
    mgr_->Tasks().Append(Downloaded(303, PT_DEPENDENT, 2, sandbox_.Path("303.txt")));
    // Marks the package as verified. The check on 303's package further down shows a verified
    // package is kept after a failure, while unverified 302's is deleted.
    mgr_->OnMd5Matched(303); // verified: its package stays for a reinstall
    mgr_->BuildInstallPara(L"de");

    // 302 is optional and counts as finished; 303 is forced and holds the kind up.
    EXPECT_EQ(mgr_->InstallTask(PT_DEPENDENT), std::make_pair(false, 3));
    // The handler gets each task's exit code in run order.
    EXPECT_EQ(handler_.Installs(), (std::vector<std::pair<int, int>>{{301, 0}, {302, 2}, {303, 2}}));
    EXPECT_EQ(Listed(301).installState, kStateDone);
    EXPECT_EQ(Listed(302).installState, kStateFailed);
    EXPECT_EQ(Listed(302).installCode, 2);
    EXPECT_GE(Listed(302).installEnd, Listed(302).installStart);
    EXPECT_FALSE(std::filesystem::exists(WideToUtf8(Listed(302).packagePath)));
    EXPECT_TRUE(std::filesystem::exists(WideToUtf8(Listed(303).packagePath)));
    // Both failures add an item to the report, in run order.
    EXPECT_EQ(InstallErrorItems(), (std::vector<std::wstring>{L"{\"install_err_302\":2}", L"{\"install_err_303\":2}"}));
    // One automatic report per distinct code, with the installer log.
    EXPECT_EQ(Reports(), (std::vector<std::string>{"pid=302, install err=2 (with log)"}));

    const std::vector<AnalyticsRecord> records = analytics.Since(mark);
    std::vector<std::string> expected;
    // Each task yields download, install (begin) and pop events. Only the first task's list also
    // has an install finish, giving 3 + 1 + 3 + 3 = 10 records in all.
    for (int i = 0; i < 3; ++i) {
        expected.insert(expected.end(), {"downloader_download", "downloader_install", "downloader_pop"});
        if (i == 0) {
            expected.push_back("downloader_install");
        }
    }
    ASSERT_EQ(EventsOf(records), expected);
    // 250 is the speed 1000 / (104 - 100) set in Downloaded, and "times":1 marks the first
    // attempt.
    EXPECT_NE(records[0].properties.find("\"state\":\"finish\""), std::string::npos) << records[0].properties;
    EXPECT_NE(records[0].properties.find("\"speed\":250"), std::string::npos) << records[0].properties;
    EXPECT_NE(records[0].properties.find("\"times\":1"), std::string::npos) << records[0].properties;
    EXPECT_NE(records[1].properties.find("\"state\":\"begin\""), std::string::npos) << records[1].properties;
    EXPECT_NE(records[2].properties.find("\"pop_name\":\"installing\""), std::string::npos);
    EXPECT_NE(records[3].properties.find("\"state\":\"finish\""), std::string::npos) << records[3].properties;
    // The finish event of 301 carries its exit code 0.
    EXPECT_NE(records[3].properties.find("\"error_code\":0"), std::string::npos) << records[3].properties;

    // A reinstallation after a retry sends no download or "installing" event again.
    const std::size_t again = analytics.Mark();
    // A retry resets the state to none and records one earlier attempt; the verified package is
    // still there to overwrite.
    mgr_->Tasks().Update(303, [](DownloadTask& task) {
        task.installState = kStateNone;
        task.installAttempts = 1;
    });
    MakeShellProgram(WideToUtf8(Listed(303).packagePath), "exit 0", 0644);
    // Now 301 is done, 302 counts as finished because it is optional, and 303 succeeds, so the
    // result is (true, 3).
    EXPECT_EQ(mgr_->InstallTask(PT_DEPENDENT), std::make_pair(true, 3));
    const std::vector<AnalyticsRecord> retry = analytics.Since(again);
    ASSERT_EQ(EventsOf(retry), (std::vector<std::string>{"downloader_install"}));
    // The single install event counts the attempt as 2: one earlier attempt plus this run.
    EXPECT_NE(retry[0].properties.find("\"times\":2"), std::string::npos) << retry[0].properties;
}

// The framework package always exits with 5. It is verified, so its package survives each failed
// run for the next attempt.
TEST_F(InstallerRunnerTest, FrameworkCountsAsInstalledWhenItsThirdRunFails) {
    const std::string out = sandbox_.Path("fw.txt");
    mgr_->Tasks().Append(Downloaded(kFrameworkTaskId, PT_FRAMEWORK, 5, out));
    mgr_->OnMd5Matched(kFrameworkTaskId);
    mgr_->BuildInstallPara(L"de");
    struct Case {
        int attempts;
        int state;
        int handedOn;
        bool finished;
    };
    // With 0 or 1 earlier attempts the run fails and the handler gets 5. With 2 (the third run)
    // the task counts as done and the handler gets 0, though installCode still keeps 5.
    const Case cases[] = {{0, kStateFailed, 5, false}, {1, kStateFailed, 5, false}, {2, kStateDone, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attempts);
        // Each case resets the state and sets the attempt count before running the installer
        // again.
        mgr_->Tasks().Update(kFrameworkTaskId, [&c](DownloadTask& task) {
            task.installState = kStateNone;
            task.installAttempts = c.attempts;
        });
        EXPECT_EQ(mgr_->InstallTask(PT_FRAMEWORK), std::make_pair(c.finished, 1));
        EXPECT_EQ(Listed(kFrameworkTaskId).installState, c.state);
        EXPECT_EQ(Listed(kFrameworkTaskId).installCode, 5);
        EXPECT_EQ(handler_.Installs().back(), std::make_pair(kFrameworkTaskId, c.handedOn));
    }
    // The out file is overwritten on each run. The framework gets just two arguments: the trailing
    // blank in its parameters adds no empty argument.
    EXPECT_EQ(ReadFileText(out), "/VERYSILENT\n/NOPAGE\n");
    // Three failures with the same code 5 send one report.
    EXPECT_EQ(Reports().size(), 1u);
}

// Two managers (this run and the fork instance) that both listed the framework
// while it was missing: the second finds it installed and does not run its installer.
TEST_F(InstallerRunnerTest, FrameworkInstalledMeanwhileIsSkipped) {
    // PrepareDown lists the framework task while it is missing. The server address uses port 9 so
    // no server answers and the local settings stand. The list is then cleared, so the test adds
    // its own tasks.
    auto prepare = [](ZelMgr& manager) {
        ProductConfig& product = manager.MutableProduct();
        product.ServerHost = L"http://127.0.0.1:9/"; // no server: the local values stand
        product.Dotnetminver = L"4.8";
        product.Dotneturl = L"http://127.0.0.1:9/framework";
        manager.PrepareDown();
        // Inside the lambda, a failing ASSERT returns from the lambda only, not from the test.
        ASSERT_TRUE(manager.Tasks().Find(kFrameworkTaskId).has_value());
        manager.Tasks().Clear();
    };
    prepare(*mgr_);
    ZelMgr other(nullptr);
    // The second manager takes the same product config but the default options.
    other.MutableProduct() = mgr_->MutableProduct();
    prepare(other);

    std::filesystem::create_directories(downloads_);
    const std::string setup = downloads_ + "framework-setup";
    // The real framework installer registers the framework, which the second manager then sees
    // through IsDotNetReady.
    std::filesystem::copy_file(TEST_INSTALLER_FRAMEWORK_PATH, setup);
    DownloadTask first = Task(kFrameworkTaskId, PT_FRAMEWORK);
    first.downState = kStateDone;
    first.packagePath = Utf8ToWide(setup);
    mgr_->Tasks().Append(first);
    mgr_->BuildInstallPara(L"de");
    EXPECT_EQ(mgr_->InstallTask(PT_FRAMEWORK), std::make_pair(true, 1));
    EXPECT_EQ(Listed(kFrameworkTaskId).installState, kStateDone);
    ASSERT_TRUE(other.IsDotNetReady()) << "the framework installer registers the framework";

    const std::string marker = sandbox_.Path("second-framework-run");
    // If the second manager ran this package, the script would create the marker file.
    DownloadTask second = Downloaded(kFrameworkTaskId, PT_FRAMEWORK, 0, marker);
    second.packagePath = Utf8ToWide(downloads_ + "framework-again");
    MakeShellProgram(WideToUtf8(second.packagePath), "touch \"" + marker + "\"", 0644);
    other.Tasks().Append(second);
    other.BuildInstallPara(L"de");
    CLogTail log;
    // The skip counts as finished and leaves the task done with code 0, without starting the
    // package.
    EXPECT_EQ(other.InstallTask(PT_FRAMEWORK), std::make_pair(true, 1));
    EXPECT_FALSE(std::filesystem::exists(marker));
    const DownloadTask skipped = *other.Tasks().Find(kFrameworkTaskId);
    EXPECT_EQ(skipped.installState, kStateDone);
    EXPECT_EQ(skipped.installCode, 0);
    EXPECT_NE(log.Text().find("[INFO] framework already present, installer skipped."), std::string::npos) << log.Text();
}

// Every installer runs while the machine-wide install lock is held, so that the
// installers of this run and of the fork instance never run at the same time.
TEST_F(InstallerRunnerTest, InstallersRunInsideTheMachineWideLock) {
    // The same lock file the runner takes by name "zel-install" in the runtime folder's lock/
    // subfolder.
    const std::string lockFile =
        CPlatformPaths::RuntimeFolder() + "lock/" + CInstanceLock::LockFileName(L"zel-install");
    const std::string out = sandbox_.Path("lock.txt");
    // The lock folder must exist for flock to open the file.
    ASSERT_TRUE(CPlatformPaths::EnsurePrivateFolder(CPlatformPaths::RuntimeFolder() + "lock/"));
    for (int kind : {PT_FRAMEWORK, PT_DEPENDENT, PT_PRODUCT}) {
        SCOPED_TRACE(kind);
        SetUp();
        // The framework uses its fixed id; the others use 300 + kind.
        DownloadTask task = Downloaded(kind == PT_FRAMEWORK ? kFrameworkTaskId : 300 + kind, kind, 0, out);
        // flock -n does not wait: it exits 99 if the lock is held and runs `true` (status 0) if it
        // is free.
        MakeShellProgram(WideToUtf8(task.packagePath),
                         // 99: the lock is held by another; 0: it was free.
                         "/usr/bin/flock -n -E 99 \"" + lockFile + "\" true; echo $? > \"" + out + "\"", 0644);
        mgr_->Tasks().Append(task);
        mgr_->BuildInstallPara(L"de");
        EXPECT_EQ(mgr_->InstallTask(kind).first, true);
        // "99" for every kind shows the lock is held while each installer runs.
        EXPECT_EQ(ReadFileText(out), "99\n");
    }
    // Released once the installer has ended.
    CInstanceLock after;
    // Acquiring succeeds only if the runner released the lock after the last installer.
    EXPECT_EQ(after.Acquire(L"zel-install"), CInstanceLock::Result::Acquired);
}

// A task's insCmple value is stored as a registry value named by its package path under the
// compatibility-layer key. A task without one gets no value.
TEST_F(InstallerRunnerTest, CompatibilityLayerIsRecordedForThePackage) {
    DownloadTask task = Downloaded(301, PT_DEPENDENT, 0, sandbox_.Path("301.txt"));
    // The value is stored as given; nothing here depends on its meaning.
    task.insCmple = L"WIN7RTM";
    mgr_->Tasks().Append(task);
    mgr_->Tasks().Append(Downloaded(302, PT_DEPENDENT, 0, sandbox_.Path("302.txt")));
    mgr_->BuildInstallPara(L"de");
    EXPECT_EQ(mgr_->InstallTask(PT_DEPENDENT), std::make_pair(true, 2));
    const std::wstring key = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers\\";
    std::wstring layer;
    EXPECT_TRUE(
        CRegistry::ReadString(RegistryRoot::LocalMachine, key, task.packagePath, RegistryView::Native64, layer));
    EXPECT_EQ(layer, L"WIN7RTM");
    EXPECT_FALSE(
        CRegistry::ReadString(RegistryRoot::LocalMachine, key, Listed(302).packagePath, RegistryView::Native64, layer));
}

// A kind with no tasks is (true, 0) and notifies no one.
TEST_F(InstallerRunnerTest, KindWithoutTasksIsFinishedAtOnce) {
    mgr_->Tasks().Append(Downloaded(4711, PT_PRODUCT, 0, sandbox_.Path("p.txt")));
    EXPECT_EQ(mgr_->InstallTask(PT_FRAMEWORK), std::make_pair(true, 0));
    EXPECT_EQ(mgr_->InstallTask(PT_DEPENDENT), std::make_pair(true, 0));
    EXPECT_TRUE(handler_.Installs().empty());
    // A task not yet downloaded is counted but not run.
    mgr_->Tasks().Update(4711, [](DownloadTask& task) { task.downState = kStateRunning; });
    // A listed product still downloading counts toward the total but does not run, so the kind is
    // (false, 1).
    EXPECT_EQ(mgr_->InstallTask(PT_PRODUCT), std::make_pair(false, 1));
    EXPECT_FALSE(std::filesystem::exists(sandbox_.Path("p.txt")));
}

// After verification, the package is checked again before it runs; changed bytes fail with code -1
// and the package is removed.
TEST_F(InstallerRunnerTest, PackageChangedAfterVerificationIsNeverRun) {
    const std::string out = sandbox_.Path("ran.txt");
    DownloadTask task = Downloaded(4711, PT_PRODUCT, 0, out);
    const std::string package = WideToUtf8(task.packagePath);
    // The digest list as the server gives it: case and short entries do not matter.
    std::string digest = Md5OfFile(package);
    for (char& c : digest) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    task.md5List = L"abc, " + Utf8ToWide(digest) + L" ,";
    mgr_->Tasks().Append(task);
    mgr_->OnMd5Matched(4711);
    mgr_->BuildInstallPara(L"de");

    // The bytes are swapped after the download was verified.
    MakeShellProgram(package, "touch \"" + out + "\"\nexit 0", 0644);
    CLogTail log;
    EXPECT_EQ(mgr_->InstallTask(PT_PRODUCT), std::make_pair(false, 1));
    EXPECT_FALSE(std::filesystem::exists(out)) << "a package failing its digest must not run";
    EXPECT_EQ(Listed(4711).installCode, -1);
    EXPECT_EQ(Listed(4711).installState, kStateFailed);
    EXPECT_EQ(handler_.Installs().back(), std::make_pair(4711, -1));
    EXPECT_NE(log.Text().find("is not in the expected list"), std::string::npos) << log.Text();
    EXPECT_NE(log.Text().find("[INFO] ZelMgr InstallTask res: -1"), std::string::npos);
    // Even a verified task loses the changed package, so that a retry downloads it again.
    EXPECT_FALSE(std::filesystem::exists(package));
    EXPECT_EQ(InstallErrorItems(), (std::vector<std::wstring>{L"{\"install_err_4711\":-1}"}));
}

// After a retry clears md5List, expectedMd5 still holds the server's digests, and the new package
// must match them.
TEST_F(InstallerRunnerTest, RetriedDownloadStillMustMatchTheTaskDigests) {
    const std::string out = sandbox_.Path("ran.txt");
    DownloadTask task = Downloaded(4711, PT_PRODUCT, 0, out);
    const std::string package = WideToUtf8(task.packagePath);
    const std::wstring original = L"abc," + Utf8ToWide(Md5OfFile(package));
    task.md5List = original;
    task.expectedMd5 = original;
    // The retry clears the digest list so that the new download is accepted
    // without one; the new bytes are not the ones the server described.
    CTaskPlanner::ResetForDownload(task);
    task.downState = kStateDone;
    // New bytes that match neither listed digest, so the run is refused with -1 and the package is
    // removed.
    MakeShellProgram(package, "touch \"" + out + "\"\nexit 0", 0644);
    mgr_->Tasks().Append(task);
    mgr_->BuildInstallPara(L"de");
    EXPECT_EQ(mgr_->InstallTask(PT_PRODUCT), std::make_pair(false, 1));
    EXPECT_FALSE(std::filesystem::exists(out)) << "a package failing its task's digests must not run";
    EXPECT_EQ(Listed(4711).installCode, -1);
    EXPECT_FALSE(std::filesystem::exists(package));

    // The same retry with the server's bytes runs.
    const std::string good = sandbox_.Path("good.txt");
    // A separate task whose expectedMd5 is exactly its package's digest; a single digest without
    // commas is enough to run.
    DownloadTask again = Downloaded(4712, PT_PRODUCT, 0, good);
    again.expectedMd5 = Utf8ToWide(Md5OfFile(WideToUtf8(again.packagePath)));
    mgr_->Tasks().Append(again);
    mgr_->BuildInstallPara(L"de");
    mgr_->InstallTask(PT_PRODUCT);
    EXPECT_TRUE(std::filesystem::exists(good));
}

// With neither md5List nor expectedMd5 set, the downloaded package runs.
TEST_F(InstallerRunnerTest, EmptyDigestListRunsTheDownloadAcceptedWithoutDigest) {
    const std::string out = sandbox_.Path("ran.txt");
    mgr_->Tasks().Append(Downloaded(4711, PT_PRODUCT, 0, out));
    mgr_->BuildInstallPara(L"de");
    EXPECT_EQ(mgr_->InstallTask(PT_PRODUCT), std::make_pair(true, 1));
    EXPECT_TRUE(std::filesystem::exists(out));
}

// A package that others can write is refused (-1) even though its digest matches.
TEST_F(InstallerRunnerTest, PackageOthersCanChangeIsNeverRun) {
    const std::string out = sandbox_.Path("ran.txt");
    DownloadTask task = Downloaded(4711, PT_PRODUCT, 0, out);
    task.md5List = Utf8ToWide(Md5OfFile(WideToUtf8(task.packagePath)));
    ::chmod(WideToUtf8(task.packagePath).c_str(), 0666);
    mgr_->Tasks().Append(task);
    mgr_->BuildInstallPara(L"de");
    EXPECT_EQ(mgr_->InstallTask(PT_PRODUCT), std::make_pair(false, 1));
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(Listed(4711).installCode, -1);
}

// The clean-up deletes packages of installed tasks and leaves failed ones. Here 302 keeps its
// package because it failed and was verified.
TEST_F(InstallerRunnerTest, DeleteInstalledPackagesLeavesFailedOnes) {
    mgr_->Tasks().Append(Downloaded(301, PT_DEPENDENT, 0, sandbox_.Path("301.txt")));
    mgr_->Tasks().Append(Downloaded(302, PT_DEPENDENT, 3, sandbox_.Path("302.txt"), false));
    mgr_->Tasks().Append(Downloaded(4711, PT_PRODUCT, 0, sandbox_.Path("p.txt")));
    mgr_->OnMd5Matched(302);
    mgr_->BuildInstallPara(L"de");
    mgr_->InstallTask(PT_DEPENDENT);
    mgr_->InstallTask(PT_PRODUCT);
    // An installed task whose package is already gone is passed over.
    mgr_->Tasks().Append(Downloaded(303, PT_DEPENDENT, 0, sandbox_.Path("303.txt")));
    mgr_->Tasks().Update(303, [](DownloadTask& task) { task.installState = kStateDone; });
    std::filesystem::remove(WideToUtf8(Listed(303).packagePath));

    // A package that cannot be deleted (here a folder took its name) is logged with the error.
    DownloadTask stuck = Task(304, PT_DEPENDENT);
    stuck.installState = kStateDone;
    stuck.packagePath = Utf8ToWide(downloads_ + "stuck");
    std::filesystem::create_directories(downloads_ + "stuck");
    mgr_->Tasks().Append(stuck);

    // The log text read after the clean-up is searched for its lines.
    CLogTail log;
    mgr_->DeleteInstalledPackages();
    EXPECT_FALSE(std::filesystem::exists(WideToUtf8(Listed(301).packagePath)));
    EXPECT_FALSE(std::filesystem::exists(WideToUtf8(Listed(4711).packagePath)));
    EXPECT_TRUE(std::filesystem::exists(WideToUtf8(Listed(302).packagePath)));
    const std::string text = log.Text();
    // The log names the task id, its type (1 for the dependent, 2 for the product here) and the
    // full package path.
    EXPECT_NE(
        text.find("[INFO] Deleted package successfully: pid=[301], type=[1], path=[" + downloads_ + "setup-301.run]"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("pid=[4711], type=[2]"), std::string::npos);
    // Failed 302 and already-cleaned 303 leave no line at all.
    EXPECT_EQ(text.find("pid=[302]"), std::string::npos);
    EXPECT_EQ(text.find("pid=[303]"), std::string::npos);
    EXPECT_NE(
        text.find("[WARN] Failed to delete package: pid=[304], type=[1], path=[" + downloads_ + "stuck], error=[21]"),
        std::string::npos)
        << text;
    // The completion line is written even though one deletion failed.
    EXPECT_NE(text.find("[INFO] DeleteInstalledPackages: cleanup completed."), std::string::npos);
}

} // namespace
