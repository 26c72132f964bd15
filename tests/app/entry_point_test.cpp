// Start-up in one process with scripted services: each failure's exit code, log
// line and message box, the fork run's host values, and a clean run.
#include "app/entry_point.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

#include "common/command_line_args.h"
#include "common/simple_log.h"
#include "platform/instance_lock.h"
#include "platform/message_loop.h"
#include "platform/platform_paths.h"
#include "platform/window_manager.h"
#include "tests/support/sandbox.h"

namespace {

// Closes itself as soon as the loop runs, as a user closing the window would.
class CSelfClosingWindow : public IWindowHandler {
public:
    // Destroying the window and posting quit on WM_CLOSE ends the entry point's message loop;
    // every message returns 0, WM_CLOSE included.
    LRESULT HandleMessage(HWND hwnd, UINT message, WPARAM, LPARAM) override {
        if (message == WM_CLOSE) {
            CWindowManager::Instance().DestroyWindowHandle(hwnd);
            PostQuitMessage(0);
        }
        return 0;
    }
};

// Each call that matters to ordering appends a tag to calls, so tests can compare the exact
// start-up sequence as one string. The bool fields make single steps fail, and the other fields
// capture what the entry point hands in.
class CScriptedServices : public IStartupServices {
public:
    void InstallCrashHandler() override { calls += "crash;"; }
    void SetForkMode(bool fork) override { calls += fork ? "fork;" : "normal;"; }
    bool LoadLocalXml() override { return productOk; }
    std::wstring GetProductName() const override { return productName; }
    std::wstring GetProductBrand() const override { return L"Quillmark"; }
    void ReadRunConfig() override { calls += "runconfig;"; }
    void SetSelectedLanguage(const std::wstring& language) override { selectedLanguage = language; }
    void SetHostVersion(const std::wstring& version) override {
        hostVersion = version;
        hostVersionSet = true;
    }
    void SetHostWindow(HWND hwnd) override { hostWindow = hwnd; }
    bool LoadLanguage(const std::wstring&) override { return languageOk; }
    bool LoadSkin() override {
        calls += "skin;";
        return true;
    }
    // With windowOk false, a 0 handle is returned. Otherwise a WM_CLOSE is queued at once, so the
    // loop closes the window on its first pass and the run finishes without a user.
    HWND CreateMainWindow(const std::wstring& title, bool hidden) override {
        calls += hidden ? "window-hidden;" : "window;";
        if (!windowOk) {
            return 0;
        }
        const HWND hwnd = CWindowManager::Instance().CreateWindowHandle(L"ZEL", title, &window);
        PostMessage(hwnd, WM_CLOSE, 0, 0);
        return hwnd;
    }
    void ShutdownEngine() override { calls += "shutdown;"; }
    void ShowStartupError(const std::wstring& text, const std::wstring& caption) override {
        boxes.push_back(caption + L": " + text);
    }
    bool InitUi() override { return uiOk; }
    void StartAnalytics() override { calls += "analytics;"; }
    void ReportStartup() override { calls += "startup-event;"; }
    void StopAnalytics() override { calls += "stop-analytics;"; }
    // Delegates to a hidden main window, which is why headless runs record "headless…;" followed
    // by "window-hidden;".
    HWND CreateHeadlessWindow(const std::wstring& title, bool printProgress) override {
        calls += printProgress ? "headless-printing;" : "headless;";
        headlessTitle = title;
        return CreateMainWindow(title, true);
    }
    // onFlowStart runs while the entry point is inside its flow, which lets a test probe the
    // instance locks at that moment.
    void StartInstallFlow() override {
        calls += "flow;";
        if (onFlowStart) {
            onFlowStart();
        }
    }
    int FinishInstallFlow() override {
        calls += "finish-flow;";
        return flowExitCode;
    }
    void PrintStartupError(const std::wstring& text) override { printed.push_back(text); }

    bool productOk = true;
    bool languageOk = true;
    bool uiOk = true;
    bool windowOk = true;
    std::wstring productName = L"Entry Test Product";
    std::string calls;
    std::vector<std::wstring> boxes;
    std::vector<std::wstring> printed;
    std::wstring headlessTitle;
    int flowExitCode = 0;
    std::function<void()> onFlowStart;
    std::wstring selectedLanguage;
    std::wstring hostVersion;
    bool hostVersionSet = false;
    HWND hostWindow = 0;
    CSelfClosingWindow window;
};

// The log lines written since the previous call.
class CLogCursor {
public:
    // Each call rereads the whole current log and returns only the part beyond the length seen
    // last time. If the file is shorter than before, or there is no logger, it returns "" and
    // takes the new length (0 without a logger) as the mark.
    std::string Next() {
        const std::string text = g_logger ? ReadFileText(g_logger->CurrentPath()) : std::string();
        const std::string fresh = text.size() > seen_ ? text.substr(seen_) : std::string();
        seen_ = text.size();
        return fresh;
    }

private:
    std::size_t seen_ = 0;
};

class EntryPointTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Tests of this fixture are skipped unless the effective user id is 0.
        if (::geteuid() != 0) {
            GTEST_SKIP() << "start-up past the administrator check needs root";
        }
    }
};

// Every failure is tried in a normal run and a fork run; headlessToo tells whether the fork run
// fails as well.
TEST_F(EntryPointTest, EachStartupFailureEndsWithItsLineAndBox) {
    struct Case {
        const char* name;
        void (*breakIt)(CScriptedServices&);
        const char* line;
        const wchar_t* box; // null: no box even in a normal run
        bool headlessToo;   // also ends a run without a window (fork, unattended)
    };
    const Case cases[] = {
        {"product", [](CScriptedServices& s) { s.productOk = false; }, "[ERROR] LoadLocalXml failed!",
         L"Error: Load product xml error.", true},
        {"language", [](CScriptedServices& s) { s.languageOk = false; }, "[ERROR] loadLangXML failed!",
         L"Error: Load lang xml error.", true},
        // A run without a window needs no display.
        {"ui", [](CScriptedServices& s) { s.uiOk = false; }, "[ERROR] CoInitialize failed! err=", nullptr, false},
        {"window", [](CScriptedServices& s) { s.windowOk = false; }, "[ERROR] create ZelWnd failed!", nullptr, true},
    };
    CLogCursor log;
    for (const Case& c : cases) {
        for (const bool fork : {false, true}) {
            // A fresh services object per run keeps calls, boxes and printed from mixing between
            // runs.
            CScriptedServices services;
            c.breakIt(services);
            std::vector<std::wstring> tokens;
            if (fork) {
                tokens.push_back(L"OnlyForkInstallDependent=1");
            }
            const int code = ZelEntryPoint(tokens, services);
            const std::string lines = log.Next();
            // A failure that only a windowed run meets (the "ui" case) does not stop a fork run:
            // it ends with 0 and logs no error.
            if (fork && !c.headlessToo) {
                EXPECT_EQ(code, 0) << c.name;
                EXPECT_EQ(lines.find(c.line), std::string::npos) << c.name;
                continue;
            }
            // A failed start-up returns -1 before any message loop. Only a normal run with a box
            // text shows one box, and the engine is never shut down.
            EXPECT_EQ(code, -1) << c.name;
            EXPECT_NE(lines.find(c.line), std::string::npos) << c.name << ": " << lines;
            EXPECT_EQ(lines.find("MessageLoop"), std::string::npos) << c.name;
            if (c.box != nullptr && !fork) {
                EXPECT_EQ(services.boxes, std::vector<std::wstring>{c.box}) << c.name;
            } else {
                EXPECT_TRUE(services.boxes.empty()) << c.name << " fork=" << fork;
            }
            EXPECT_EQ(services.calls.find("shutdown"), std::string::npos) << c.name;
        }
    }
}

TEST_F(EntryPointTest, ACleanRunEndsWithZeroAfterTheLoop) {
    CScriptedServices services;
    CLogCursor log;
    // No tokens gives a normal, windowed run; the self-closing window lets the loop end by itself.
    EXPECT_EQ(ZelEntryPoint({}, services), 0);
    // Analytics starts once the configuration and languages are in, reports the
    // start-up once the window exists, and is stopped (staging file written)
    // before the instance lock is given up.
    EXPECT_EQ(services.calls, "crash;normal;runconfig;analytics;skin;window;startup-event;finish-flow;stop-analytics;shutdown;");
    const std::string lines = log.Next();
    // at carries over, so each expected line must appear after the previous one, not merely
    // somewhere in the log.
    std::size_t at = 0;
    for (const char* expected :
         {"[INFO] start, fork=[0].", "[INFO] ZelWnd handle=[", "[INFO] report EVENT_STARTUP after TrackInit.",
          "[INFO] MessageLoop\n", "[INFO] MessageLoop end", "[INFO] exit!"}) {
        at = lines.find(expected, at);
        EXPECT_NE(at, std::string::npos) << expected;
    }
    // The log path is built from the brand ("Quillmark"), not from the product name.
    EXPECT_NE(g_logger->CurrentPath().find("/Quillmark/ZEL/qmZEL.log"), std::string::npos);
    // The lock was released at the end: the next run may take it.
    CInstanceLock lock;
    // Acquiring the same name right after the run shows the lock was released.
    EXPECT_EQ(lock.Acquire(MakeInstanceName(services.productName, false)), CInstanceLock::Result::Acquired);
}

TEST_F(EntryPointTest, HostValuesAreReadInForkRunsOnly) {
    // HostHwnd is decimal, so 65536 is expected as the handle value.
    const std::vector<std::wstring> tokens = {L"HostLang=Espa\u00f1ol", L"HostVersion=9.1.0.2", L"HostHwnd=65536"};
    CScriptedServices normal;
    // In a normal run the host tokens are ignored: no language, version or window is set.
    EXPECT_EQ(ZelEntryPoint(tokens, normal), 0);
    EXPECT_EQ(normal.selectedLanguage, L"");
    EXPECT_FALSE(normal.hostVersionSet);
    EXPECT_EQ(normal.hostWindow, 0u);

    std::vector<std::wstring> forkTokens = tokens;
    forkTokens.push_back(L"OnlyForkInstallDependent=1");
    CScriptedServices fork;
    EXPECT_EQ(ZelEntryPoint(forkTokens, fork), 0);
    EXPECT_EQ(fork.selectedLanguage, L"Espa\u00f1ol");
    EXPECT_EQ(fork.hostVersion, L"9.1.0.2");
    EXPECT_EQ(fork.hostWindow, 65536u);
    // A fork run creates its main window hidden.
    EXPECT_NE(fork.calls.find("window-hidden;"), std::string::npos);

    CScriptedServices emptyHost;
    // An empty HostLang leaves the language unset, while HostHwnd "abc" does not parse and yields
    // no host window.
    EXPECT_EQ(ZelEntryPoint({L"OnlyForkInstallDependent=1", L"HostLang=", L"HostHwnd=abc"}, emptyHost), 0);
    EXPECT_EQ(emptyHost.selectedLanguage, L"");
    EXPECT_TRUE(emptyHost.hostVersionSet); // stored even when empty
    EXPECT_EQ(emptyHost.hostWindow, 0u);   // not a number: no host window
}

TEST_F(EntryPointTest, ARunningInstanceOfTheSameModeRefusesTheStart) {
    CScriptedServices services;
    CInstanceLock running;
    // Taking the normal run's name first makes the next normal start find it held.
    ASSERT_EQ(running.Acquire(MakeInstanceName(services.productName, false)), CInstanceLock::Result::Acquired);
    CLogCursor log;
    // The refused run returns -1, logs a warning and never reaches window creation.
    EXPECT_EQ(ZelEntryPoint({}, services), -1);
    EXPECT_NE(log.Next().find("[WARN] Already exist PreInstance."), std::string::npos);
    EXPECT_EQ(services.calls.find("window"), std::string::npos);
    // A refused instance leaves analytics (and the shared staging file) alone.
    EXPECT_EQ(services.calls.find("analytics"), std::string::npos);
    // A fork run has its own name and proceeds beside the normal instance.
    CScriptedServices fork;
    // Only the fork run's name differs, so it starts beside the held normal name.
    EXPECT_EQ(ZelEntryPoint({L"OnlyForkInstallDependent=1"}, fork), 0);
}

TEST_F(EntryPointTest, WithoutTheInstanceLockTheRunDoesNotStart) {
    // The lock folder cannot be made: a file stands where it belongs.
    const std::string folder = CPlatformPaths::RuntimeFolder() + "lock";
    // Any leftover folder is removed so the file written next takes the folder's place.
    std::filesystem::remove_all(folder);
    WriteFileText(folder, "not a folder");
    CLogCursor log;
    for (const bool fork : {false, true}) {
        CScriptedServices services;
        EXPECT_EQ(
            ZelEntryPoint(fork ? std::vector<std::wstring>{L"OnlyForkInstallDependent=1"} : std::vector<std::wstring>{},
                          services),
            -1);
        const std::string lines = log.Next();
        EXPECT_NE(lines.find("[ERROR] single instance lock unavailable, cannot start."), std::string::npos) << lines;
        EXPECT_EQ(services.calls.find("window"), std::string::npos);
        // Both modes fail with -1 and the same log line; only the normal run shows a box.
        EXPECT_EQ(services.boxes.size(), fork ? 0u : 1u);
    }
    // Removing the file lets later tests create the lock folder again.
    std::filesystem::remove(folder);
}

TEST_F(EntryPointTest, AProductNameTooLongForAFileNameIsStillLocked) {
    CScriptedServices first;
    // Forty copies of one wide character give a name far longer than its ASCII examples; it must
    // still conflict with itself and be freed by Release.
    first.productName = std::wstring(40, L'\u6f22');
    CInstanceLock running;
    ASSERT_EQ(running.Acquire(MakeInstanceName(first.productName, false)), CInstanceLock::Result::Acquired);
    CLogCursor log;
    EXPECT_EQ(ZelEntryPoint({}, first), -1);
    EXPECT_NE(log.Next().find("[WARN] Already exist PreInstance."), std::string::npos);
    running.Release();
    CScriptedServices second;
    second.productName = first.productName;
    EXPECT_EQ(ZelEntryPoint({}, second), 0);
}

TEST_F(EntryPointTest, UnattendedRunHoldsBothNamesAndEndsWithTheFlowsCode) {
    CScriptedServices services;
    // FinishInstallFlow returns this value, and an unattended run passes it through as its exit
    // code.
    services.flowExitCode = 102;
    CInstanceLock::Result normalWhileRunning = CInstanceLock::Result::Acquired;
    CInstanceLock::Result ownWhileRunning = CInstanceLock::Result::Acquired;
    // By reference, so the results taken while the flow runs are visible after ZelEntryPoint
    // returns.
    services.onFlowStart = [&] {
        CInstanceLock normal;
        normalWhileRunning = normal.Acquire(MakeInstanceName(services.productName, false));
        CInstanceLock own;
        ownWhileRunning = own.Acquire(MakeUnattendedInstanceName(services.productName, false));
    };
    CLogCursor log;
    EXPECT_EQ(ZelEntryPoint({L"Unattended=1"}, services), 102);
    // No display is needed: no toolkit, no skin; the flow starts after the start-up event.
    EXPECT_EQ(services.calls, "crash;normal;runconfig;analytics;headless-printing;window-hidden;startup-event;flow;"
                              "finish-flow;stop-analytics;shutdown;");
    // The headless title is the product name with " (unattended)" appended.
    EXPECT_EQ(services.headlessTitle, L"Entry Test Product (unattended)");
    // While the flow runs, the unattended run holds both its own name and the normal run's name.
    EXPECT_EQ(normalWhileRunning, CInstanceLock::Result::AlreadyHeld);
    EXPECT_EQ(ownWhileRunning, CInstanceLock::Result::AlreadyHeld);
    EXPECT_NE(log.Next().find("[INFO] unattended run."), std::string::npos);
    // Both are given up at the end.
    CInstanceLock normal;
    EXPECT_EQ(normal.Acquire(MakeInstanceName(services.productName, false)), CInstanceLock::Result::Acquired);
    CInstanceLock own;
    EXPECT_EQ(own.Acquire(MakeUnattendedInstanceName(services.productName, false)), CInstanceLock::Result::Acquired);

    // A fork run prints nothing and ends with 0 whatever its flow's outcome.
    CScriptedServices fork;
    fork.flowExitCode = 102;
    // A fork run ignores the flow's 102 and ends with 0, using the non-printing headless window.
    EXPECT_EQ(ZelEntryPoint({L"OnlyForkInstallDependent=1"}, fork), 0);
    EXPECT_NE(fork.calls.find("headless;"), std::string::npos);
    EXPECT_EQ(fork.headlessTitle, L"Entry Test Product (fork)");
}

TEST_F(EntryPointTest, UnattendedStartupFailuresExitWithOneAndPrintWhy) {
    struct Case {
        const char* name;
        void (*breakIt)(CScriptedServices&);
        const char* heldName; // a lock another run holds: "normal" or "unattended"
        const wchar_t* printed;
    };
    const Case cases[] = {
        {"product", [](CScriptedServices& s) { s.productOk = false; }, nullptr, L"Load product xml error."},
        {"language", [](CScriptedServices& s) { s.languageOk = false; }, nullptr, L"Load lang xml error."},
        {"window", [](CScriptedServices& s) { s.windowOk = false; }, nullptr, L"cannot create the installer's window."},
        {"a window run", [](CScriptedServices&) {}, "normal", L"another installer of Entry Test Product is running."},
        {"an unattended run", [](CScriptedServices&) {}, "unattended",
         L"an unattended installation of Entry Test Product is running."},
    };
    CLogCursor log;
    // Discards log text left by earlier tests, so each case sees only its own lines.
    log.Next(); // what earlier tests wrote
    for (const Case& c : cases) {
        CScriptedServices services;
        c.breakIt(services);
        CInstanceLock held;
        if (c.heldName != nullptr) {
            // heldName chooses which name another run is simulated to hold; nullptr holds none.
            const std::wstring name = std::string(c.heldName) == "normal"
                                          ? MakeInstanceName(services.productName, false)
                                          : MakeUnattendedInstanceName(services.productName, false);
            ASSERT_EQ(held.Acquire(name), CInstanceLock::Result::Acquired);
        }
        // Every unattended start-up failure, including a held lock, ends with
        // kUnattendedStartupFailure, prints exactly one reason, shows no box and never starts the
        // flow.
        EXPECT_EQ(ZelEntryPoint({L"Unattended=1"}, services), kUnattendedStartupFailure) << c.name;
        EXPECT_EQ(services.printed, std::vector<std::wstring>{c.printed}) << c.name;
        EXPECT_TRUE(services.boxes.empty()) << c.name;
        EXPECT_EQ(services.calls.find("flow"), std::string::npos) << c.name;
        const std::string lines = log.Next();
        EXPECT_EQ(lines.find("MessageLoop"), std::string::npos) << c.name << lines;
    }
    // A window run is refused while an unattended run holds the normal name.
    CInstanceLock unattended;
    // The literal equals the default productName, so this holds the name a window run needs.
    ASSERT_EQ(unattended.Acquire(MakeInstanceName(L"Entry Test Product", false)), CInstanceLock::Result::Acquired);
    CScriptedServices window;
    EXPECT_EQ(ZelEntryPoint({}, window), -1);
}

TEST(EntryPoint, OnlyTheExactUnattendedTokenSelectsAnUnattendedRun) {
    struct Case {
        std::vector<std::wstring> tokens;
        bool unattended;
    };
    // The last Unattended token decides, its key is case-sensitive, and only the exact value "1"
    // counts: "Unattended=0" then "Unattended=1" selects it, while a trailing "Unattended="
    // cancels it.
    const Case cases[] = {
        {{L"Unattended=1"}, true},
        {{L"Unattended=0", L"Unattended=1"}, true},
        {{L"Unattended=1", L"Unattended="}, false},
        {{L"Unattended=true"}, false},
        {{L"Unattended"}, false},
        {{L"unattended=1"}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsUnattendedRun(ParseCommandLine(c.tokens)), c.unattended);
    }
    // The unattended name appends "_zel_unattended", or "_zel_fork_unattended" when the fork flag
    // is true.
    EXPECT_EQ(MakeUnattendedInstanceName(L"Quillmark Demo Writer", false), L"Quillmark Demo Writer_zel_unattended");
    EXPECT_EQ(MakeUnattendedInstanceName(L"Quillmark Demo Writer", true), L"Quillmark Demo Writer_zel_fork_unattended");
}

TEST(EntryPoint, InstanceNames) {
    // The plain name appends "_zel", or "_zel_fork" for a fork run, so the two modes lock
    // separately.
    EXPECT_EQ(MakeInstanceName(L"Quillmark Demo Writer", false), L"Quillmark Demo Writer_zel");
    EXPECT_EQ(MakeInstanceName(L"Quillmark Demo Writer", true), L"Quillmark Demo Writer_zel_fork");
}

TEST(EntryPoint, OnlyTheExactForkTokenSelectsAForkRun) {
    struct Case {
        std::vector<std::wstring> tokens;
        bool fork;
    };
    // As with Unattended, the last token decides, and a space before the 1, other casing or a
    // missing value all select a normal run.
    const Case cases[] = {
        {{L"OnlyForkInstallDependent=1"}, true},
        {{L"OnlyForkInstallDependent=0", L"OnlyForkInstallDependent=1"}, true},
        {{L"OnlyForkInstallDependent=1", L"OnlyForkInstallDependent=0"}, false},
        {{L"OnlyForkInstallDependent=true"}, false},
        {{L"OnlyForkInstallDependent"}, false},
        {{L"onlyforkinstalldependent=1"}, false},
        {{L"OnlyForkInstallDependent= 1"}, false},
        {{}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsForkRun(ParseCommandLine(c.tokens)), c.fork) << c.tokens.size();
    }
}

TEST(EntryPoint, HostWindowAcceptsOnlyDecimalNumbers) {
    struct Case {
        const wchar_t* text;
        HWND expected;
    };
    // Only plain decimal digits that fit yield a handle; signs, hex, a leading space, trailing
    // letters, an empty text and a 20-digit overflow all give 0.
    const Case cases[] = {{L"65536", 65536}, {L"0", 0},    {L"", 0},   {L"12ab", 0},
                          {L"-5", 0},        {L"0x10", 0}, {L" 7", 0}, {L"99999999999999999999", 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(ParseHostWindow(c.text), c.expected) << c.text;
    }
}

} // namespace
