// The test installer run as a child process the way installers are run: its
// files, registry entries, progress and event messages to a real window, log,
// exit codes, and the record its product keeps of how it was started.
#include "tools/test-installer/test_installer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/dotnet_probes.h"
#include "common/installed_products.h"
#include "common/version_text.h"
#include "platform/child_process.h"
#include "platform/command_line.h"
#include "platform/file_system.h"
#include "platform/message_loop.h"
#include "platform/text_convert.h"
#include "platform/window_directory.h"
#include "platform/window_manager.h"
#include "tests/support/sandbox.h"

namespace {

constexpr UINT kProgress = 0x046F;
constexpr UINT_PTR kGuardTimer = 99;
const std::wstring kMaker = L"Quillmark";

class CInstallerWindow : public IWindowHandler {
public:
    LRESULT HandleMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_COPYDATA) {
            const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(static_cast<std::intptr_t>(lParam));
            events.push_back(Utf16LeToWide(static_cast<const std::uint8_t*>(data->lpData), data->cbData));
        } else if (message == kProgress) {
            progress.push_back(static_cast<int>(wParam));
        }
        // The guard timer ends the loop with what arrived; so does the last step.
        if (message == WM_TIMER || (message == kProgress && static_cast<int>(wParam) == lastStep)) {
            PostQuitMessage(0);
        }
        return 0;
    }
    std::vector<int> progress;
    std::vector<std::wstring> events;
    int lastStep = 100;
};

struct RunResult {
    int exitCode = -1;
    std::vector<int> progress;
    std::vector<std::wstring> events;
};

class TestInstallerTest : public ::testing::Test {
protected:
    void SetUp() override {
        hwnd_ = CWindowManager::Instance().CreateWindowHandle(L"ZEL", L"Installer target", &window_);
        ASSERT_NE(hwnd_, 0u);
        ASSERT_TRUE(CWindowManager::Instance().AcceptFromOtherProcesses(hwnd_, {kProgress, WM_COPYDATA}));
        dir_ = sandbox_.Path("opt/Quillmark/My Product/");
        log_ = sandbox_.Path("tmp/ZEL-77.log");
        MakeFolders(sandbox_.Path("tmp"));
    }
    void TearDown() override { CWindowManager::Instance().DestroyWindowHandle(hwnd_); }

    std::string WindowText() const { return CWindowDirectory::HandleText(hwnd_); }

    // The product's command line as the install manager builds it.
    std::string ProductCommandLine(int pid) const {
        return "/VERYSILENT /NOPAGE /LANG=de /LOG=\"" + log_ + "\" /installpath:\"" + dir_ + "\" /DIR=\"" + dir_ +
               "\" /ZELWIN=" + WindowText() + " /PID=" + std::to_string(pid) +
               " /SCENE_CODE=sc1 /POP_PRIVACY /TOKEN_PRODUCTINSTALL_ARG=tok clip=board";
    }

    // Runs the program with the command line split as the install manager splits
    // it, collecting the window's messages up to lastStep.
    RunResult Run(const std::string& program, const std::string& commandLine, const ChildEnv& env = {},
                  int lastStep = 100) {
        std::vector<std::string> argv = {program};
        for (const std::wstring& argument : SplitCommandLine(Utf8ToWide(commandLine))) {
            argv.push_back(WideToUtf8(argument));
        }
        RunResult result;
        CChildProcess child;
        if (!child.Start(argv, env)) {
            ADD_FAILURE() << "cannot start " << program;
            return result;
        }
        // The loop runs while the installer does, as a window's does: a socket
        // holds only a few datagrams that nobody reads.
        window_.progress.clear();
        window_.events.clear();
        window_.lastStep = lastStep;
        if (lastStep >= 0) {
            CWindowManager::Instance().SetTimer(hwnd_, kGuardTimer, 20000);
            loop_.Run();
            CWindowManager::Instance().KillTimer(hwnd_, kGuardTimer);
        }
        result.exitCode = child.Wait(60000).value_or(-1);
        result.progress = window_.progress;
        result.events = window_.events;
        return result;
    }

    CSandbox sandbox_;
    CMessageLoop loop_;
    CInstallerWindow window_;
    HWND hwnd_ = 0;
    std::string dir_;
    std::string log_;
};

TEST_F(TestInstallerTest, ProductInstallHonoursTheSwitchesAndReports) {
    const RunResult run = Run(TEST_INSTALLER_PATH, ProductCommandLine(77));
    ASSERT_EQ(run.exitCode, 0);

    // Progress from 0 to 100 in order, then exactly one event record.
    EXPECT_EQ(run.progress, (std::vector<int>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
    ASSERT_EQ(run.events.size(), 1u);
    const std::wstring& event = run.events[0];
    EXPECT_EQ(event.rfind(L"{\"pid\":\"77\",\"event\":\"install_finish\",\"time\":\"", 0), 0u) << WideToUtf8(event);
    EXPECT_NE(event.find(L"\",\"data\":\"1.0.0.1\"}"), std::wstring::npos) << WideToUtf8(event);
    EXPECT_LE(event.size(), 256u);

    // The product program (a copy of the installer) and its entry in the folder.
    const std::string product = dir_ + CTestInstaller::kProductProgram;
    std::string installed;
    std::string original;
    ASSERT_TRUE(ReadWholeFile(product, installed, 1u << 28));
    ASSERT_TRUE(ReadWholeFile(TEST_INSTALLER_PATH, original, 1u << 28));
    EXPECT_TRUE(installed == original);
    struct stat st {};
    ASSERT_EQ(::stat(product.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    const std::string entry = ReadFileText(dir_ + "Zel Test Product.desktop");
    EXPECT_NE(entry.find("Exec=\"" + product + "\"\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("Path=" + dir_ + "\n"), std::string::npos) << entry;

    // Found by the installed-product detection with its version, folder and program.
    EXPECT_TRUE(IsProductInstalled(kMaker, 77));
    EXPECT_EQ(GetInstalledVersion(kMaker, 77), L"1.0.0.1");
    EXPECT_EQ(GetInstallPath(kMaker, 77), Utf8ToWide(dir_));
    EXPECT_EQ(GetInstallName(kMaker, 77), Utf8ToWide(product));
    EXPECT_FALSE(IsProductInstalled(kMaker, 78));
    EXPECT_EQ(GetFileVersionText(Utf8ToWide(TEST_INSTALLER_PATH)), L"1.0.0.1");

    // The log names every switch as received and ends with the outcome.
    const std::string log = ReadFileText(log_);
    for (const char* line :
         {"switch VERYSILENT=1 NOPAGE=1 POP_PRIVACY=1 NOTRUN=0\n", "switch LANG=\"de\"\n", "switch PID=\"77\"\n",
          "switch SCENE_CODE=\"sc1\"\n", "switch TOKEN_PRODUCTINSTALL_ARG=\"tok\"\n", "extra \"clip=board\"\n",
          "installation finished, exit code 0\n"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << " in\n" << log;
    }
    EXPECT_NE(log.find("switch DIR=\"" + dir_ + "\"\n"), std::string::npos) << log;
    EXPECT_NE(log.find("switch ZELWIN=\"" + WindowText() + "\"\n"), std::string::npos) << log;
}

TEST_F(TestInstallerTest, DependentAndFrameworkCommandLines) {
    // A startup dependent: "/installpath: " with a blank, names in lower case.
    const std::string depDir = sandbox_.Path("opt/Quillmark/Dep/");
    const RunResult dep =
        Run(TEST_INSTALLER_PATH, "/verysilent /nopage /lang=en /log=\"" + sandbox_.Path("tmp/ZEL-5.log") +
                                     "\" /zelwin=" + WindowText() + " /pid=5 /installpath: \"" + depDir + "\" /dir=\"" +
                                     depDir + "\" /NOTRUN /HOSTINFOPATH=\"" + sandbox_.Path("tmp/none.json") + "\"");
    ASSERT_EQ(dep.exitCode, 0);
    EXPECT_EQ(GetInstallPath(kMaker, 5), Utf8ToWide(depDir));
    EXPECT_EQ(dep.events.size(), 1u);
    const std::string depLog = ReadFileText(sandbox_.Path("tmp/ZEL-5.log"));
    EXPECT_NE(depLog.find("NOTRUN=1"), std::string::npos) << depLog;
    EXPECT_NE(depLog.find("host information file missing"), std::string::npos) << depLog;

    // A dependent without folder switches picks its own folder; the framework
    // package gets only the silent switches: no window, no log, no id.
    const RunResult own = Run(TEST_INSTALLER_PATH, "/VERYSILENT /NOPAGE /LANG=en /ZELWIN=" + WindowText() + " /PID=6");
    ASSERT_EQ(own.exitCode, 0);
    EXPECT_EQ(GetInstallPath(kMaker, 6), Utf8ToWide(sandbox_.Path("opt/Quillmark/Zel Test Product/")));
    // With a state folder every run leaves its argument vector, numbered per id.
    const std::string state = sandbox_.Path("state");
    ASSERT_TRUE(MakeFolders(state));
    const ChildEnv recorded = {{"ZEL_TEST_INSTALLER_STATE", state}};
    for (int run = 0; run < 2; ++run) {
        const RunResult framework = Run(TEST_INSTALLER_PATH, "/VERYSILENT /NOPAGE ", recorded, -1);
        EXPECT_EQ(framework.exitCode, 0);
    }
    EXPECT_TRUE(IsProductInstalled(kMaker, CTestInstaller::kDefaultProductId));
    EXPECT_EQ(ReadFileText(state + "/argv-1-1"), "/VERYSILENT\n/NOPAGE\n");
    // The ordinary installer leaves the framework check as it was; the framework
    // variant records its version where the check finds it, and a failing one does not.
    EXPECT_FALSE(IsNetVersionInstalled(L"4.8"));
    EXPECT_EQ(
        Run(TEST_INSTALLER_FRAMEWORK_PATH, "/VERYSILENT /NOPAGE ", {{"ZEL_TEST_INSTALLER_EXIT", "2"}}, -1).exitCode, 2);
    EXPECT_FALSE(IsNetVersionInstalled(L"4.8"));
    EXPECT_EQ(Run(TEST_INSTALLER_FRAMEWORK_PATH, "/VERYSILENT /NOPAGE ", {}, -1).exitCode, 0);
    EXPECT_TRUE(IsNetVersionInstalled(L"4.8"));
    EXPECT_TRUE(IsNetVersionInstalled(L"4.5"));
    EXPECT_FALSE(IsNetVersionInstalled(L"4.9"));
    EXPECT_EQ(ReadFileText(state + "/argv-1-2"), "/VERYSILENT\n/NOPAGE\n");
    const std::string blank = sandbox_.Path("opt/with blank/");
    EXPECT_EQ(Run(TEST_INSTALLER_PATH, "/PID=6 \"/DIR=" + blank + "\" x", recorded, -1).exitCode, 0);
    EXPECT_EQ(ReadFileText(state + "/argv-6-1"), "/PID=6\n/DIR=" + blank + "\nx\n");
}

TEST_F(TestInstallerTest, FailingRunsLeaveNothingInstalled) {
    struct Case {
        const char* name;
        const char* program;
        std::string exitSetting;
        int code;
    };
    const Case cases[] = {
        {"build-time code", TEST_INSTALLER_FAIL5_PATH, "", 5},
        {"variable for every product", TEST_INSTALLER_PATH, "3", 3},
        {"variable for this product", TEST_INSTALLER_PATH, "78:9,77:2", 2},
        {"negative code", TEST_INSTALLER_PATH, "-1", 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveFile(log_);
        const RunResult run = Run(c.program, ProductCommandLine(77), {{"ZEL_TEST_INSTALLER_EXIT", c.exitSetting}}, 50);
        EXPECT_EQ(run.exitCode, c.code);
        EXPECT_EQ(run.progress, (std::vector<int>{0, 10, 20, 30, 40, 50}));
        EXPECT_TRUE(run.events.empty());
        EXPECT_FALSE(PathExists(dir_ + CTestInstaller::kProductProgram));
        EXPECT_FALSE(IsProductInstalled(kMaker, 77));
        const std::string log = ReadFileText(log_);
        EXPECT_NE(log.find("installation failed, exit code "), std::string::npos) << log;
    }
    EXPECT_EQ(GetFileVersionText(Utf8ToWide(TEST_INSTALLER_FAIL5_PATH)), L"1.0.0.5");

    // Another product's entry does not touch this one; "@1" fails only the first run.
    const std::string state = sandbox_.Path("state");
    ASSERT_TRUE(MakeFolders(state));
    const ChildEnv retry = {{"ZEL_TEST_INSTALLER_EXIT", "78:9,77:4@1"}, {"ZEL_TEST_INSTALLER_STATE", state}};
    EXPECT_EQ(Run(TEST_INSTALLER_PATH, ProductCommandLine(77), retry, 50).exitCode, 4);
    EXPECT_FALSE(IsProductInstalled(kMaker, 77));
    EXPECT_EQ(Run(TEST_INSTALLER_PATH, ProductCommandLine(77), retry).exitCode, 0);
    EXPECT_TRUE(IsProductInstalled(kMaker, 77));
}

TEST_F(TestInstallerTest, UnreachableWindowDoesNotStopTheInstall) {
    // A handle of a window that does not exist, and one that is not hexadecimal.
    for (const char* window : {"7FFFFF01", "not-hex"}) {
        SCOPED_TRACE(window);
        RemoveFile(log_);
        const std::string commandLine =
            "/VERYSILENT /NOPAGE /LANG=en /LOG=\"" + log_ + "\" /DIR=\"" + dir_ + "\" /ZELWIN=" + window + " /PID=77";
        EXPECT_EQ(Run(TEST_INSTALLER_PATH, commandLine, {}, -1).exitCode, 0);
        EXPECT_TRUE(IsProductInstalled(kMaker, 77));
        EXPECT_NE(ReadFileText(log_).find("[WARN]"), std::string::npos);
    }
}

TEST_F(TestInstallerTest, ProductRecordsHowItWasStarted) {
    ASSERT_EQ(Run(TEST_INSTALLER_PATH, ProductCommandLine(77)).exitCode, 0);
    const std::string product = dir_ + CTestInstaller::kProductProgram;

    // Started as another user with the desktop variables: the record names that
    // user, the arguments whole and the variables it got, and nothing it did not.
    ASSERT_EQ(::chmod(sandbox_.Root().c_str(), 0711), 0);
    const std::string records = sandbox_.Path("records");
    ASSERT_TRUE(MakeFolders(records, 0777));
    ASSERT_EQ(::chmod(records.c_str(), 0777), 0);
    const std::string record = records + "/product.txt";
    const int uid = 65534;
    ChildOptions options;
    options.uid = uid;
    options.env = ChildEnvironment({{"ZEL_TEST_PRODUCT_RECORD", record}, {"DISPLAY", ":7"}}, uid);
    CChildProcess asUser;
    ASSERT_TRUE(asUser.Launch({product, "--open", "a b", "c\"d"}, options)) << asUser.Error();
    ASSERT_EQ(asUser.Wait(60000), 0);
    const std::string first = ReadFileText(record);
    EXPECT_EQ(first.rfind("start\nuid=65534\n", 0), 0u) << first;
    EXPECT_NE(first.find("\narg=--open\narg=a b\narg=c\"d\nenv "), std::string::npos) << first;
    EXPECT_NE(first.find("\nenv DISPLAY=:7\n"), std::string::npos) << first;
    EXPECT_NE(first.find("\nenv HOME=" + options.env["HOME"] + "\n"), std::string::npos) << first;
    EXPECT_EQ(first.find("env SUDO_UID"), std::string::npos) << first;

    // A second start appends its own block; as root without the variable the
    // record goes beside the program.
    CChildProcess again;
    ASSERT_TRUE(again.Start({product}, {{"ZEL_TEST_PRODUCT_RECORD", record}}));
    ASSERT_EQ(again.Wait(60000), 0);
    const std::string both = ReadFileText(record);
    EXPECT_EQ(both.rfind(first, 0), 0u);
    EXPECT_NE(both.find("start\nuid=0\n", first.size()), std::string::npos) << both;
    CChildProcess beside;
    ASSERT_TRUE(beside.Start({product, "x"}, {{"ZEL_TEST_PRODUCT_RECORD", ""}}));
    ASSERT_EQ(beside.Wait(60000), 0);
    EXPECT_NE(ReadFileText(product + ".started").find("\narg=x\n"), std::string::npos);
}

TEST(TestInstallerEntry, ExecIsQuotedAndLineBreaksAreRefused) {
    EXPECT_EQ(CTestInstaller::BuildProductEntry("P", "/opt/a b/$x\"`\\%/p", "/opt/a b/"),
              "[Desktop Entry]\nType=Application\nName=P\nExec=\"/opt/a b/\\\\$x\\\\\"\\\\`\\\\\\\\%%/p\"\n"
              "Path=/opt/a b/\nTerminal=false\n");
    EXPECT_EQ(CTestInstaller::BuildProductEntry("P", "/opt/a\nExec=/bin/evil", "/opt/"), "");
    EXPECT_EQ(CTestInstaller::BuildProductEntry("P\nX=1", "/opt/p", "/opt/"), "");
}

} // namespace
