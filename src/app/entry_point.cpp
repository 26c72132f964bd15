// Start-up sequence: each failure before the message loop ends the run with -1.
#include "app/entry_point.h"

#include <cerrno>

#include "common/command_line_args.h"
#include "common/simple_log.h"
#include "common/window_probes.h"
#include "platform/instance_lock.h"
#include "platform/message_loop.h"
#include "platform/process_identity.h"
#include "platform/text_convert.h"
#include "platform/ui_session.h"
#include "platform/window_manager.h"

HWND g_mainWnd = 0;

namespace {

const wchar_t kErrorCaption[] = L"Error";

// Ctrl-C or a termination request ends the run through the window, as a close would.
void OnTerminationRequest() {
    if (g_mainWnd != 0) {
        PostMessage(g_mainWnd, WM_CLOSE, 0, 0);
    } else {
        PostQuitMessage(0);
    }
}

} // namespace

bool IsForkRun(const CommandLineArgs& args) {
    return args.Get(L"OnlyForkInstallDependent") == L"1";
}

std::wstring MakeInstanceName(const std::wstring& productName, bool fork) {
    return productName + L"_zel" + (fork ? L"_fork" : L"");
}

bool IsUnattendedRun(const CommandLineArgs& args) {
    return args.Get(L"Unattended") == L"1";
}

std::wstring MakeUnattendedInstanceName(const std::wstring& productName, bool fork) {
    return MakeInstanceName(productName, fork) + L"_unattended";
}

std::wstring HeadlessWindowTitle(const std::wstring& productName, bool fork) {
    return productName + (fork ? L" (fork)" : L" (unattended)");
}

HWND ParseHostWindow(const std::wstring& text) {
    if (text.empty() || text.size() > 19) {
        return 0;
    }
    HWND value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') {
            return 0;
        }
        value = value * 10 + static_cast<HWND>(c - L'0');
    }
    return value;
}

namespace {

// Where a start-up failure is told: an unattended run on standard error, a
// normal run in a box, a fork run nowhere (its parent is what the user sees).
void TellStartupFailure(IStartupServices& services, bool fork, bool unattended, const std::wstring& text) {
    if (unattended) {
        services.PrintStartupError(text);
    } else if (!fork) {
        services.ShowStartupError(text, kErrorCaption);
    }
}

} // namespace

int ZelEntryPoint(const std::vector<std::wstring>& tokens, IStartupServices& services) {
    const CommandLineArgs args = ParseCommandLine(tokens);
    const bool fork = IsForkRun(args);
    const bool unattended = IsUnattendedRun(args);
    // A fork run shows no window either: it installs at once, hidden.
    const bool headless = unattended || fork;
    const int failure = unattended ? kUnattendedStartupFailure : -1;
    InitLogFile(fork ? L"qmForkZEL.log" : L"qmZEL.log");
    Log(3, "[INFO] start, fork=[%d].", fork ? 1 : 0);
    if (unattended) {
        Log(3, "[INFO] unattended run.");
    }
    services.InstallCrashHandler();

    if (!IsProcessElevated()) {
        Log(1, "[ERROR] You must be logged in as administrator when installing this program.");
        TellStartupFailure(services, fork, unattended,
                           L"You must be logged in as administrator when installing this program.");
        return failure;
    }
    services.SetForkMode(fork);

    if (!services.LoadLocalXml()) {
        Log(1, "[ERROR] LoadLocalXml failed!");
        TellStartupFailure(services, fork, unattended, L"Load product xml error.");
        return failure;
    }
    services.ReadRunConfig();

    if (fork) {
        const std::wstring hostLang = args.Get(L"HostLang");
        if (!hostLang.empty()) {
            services.SetSelectedLanguage(hostLang);
            Log(3, "[INFO] set select lang=[%s].", WideToUtf8(hostLang).c_str());
        }
        services.SetHostVersion(args.Get(L"HostVersion"));
        const std::wstring hostHwnd = args.Get(L"HostHwnd");
        if (!hostHwnd.empty()) {
            const HWND host = ParseHostWindow(hostHwnd);
            services.SetHostWindow(host);
            Log(3, "[INFO] set host hwnd=[%llx].", static_cast<unsigned long long>(host));
        }
    }

    const std::wstring productName = services.GetProductName();
    if (!services.LoadLanguage(services.GetProductBrand())) {
        Log(1, "[ERROR] loadLangXML failed!");
        TellStartupFailure(services, fork, unattended, L"Load lang xml error.");
        return failure;
    }

    // An unattended run holds its own name, which tells a second start what
    // runs, and the normal name as well: a window and an unattended run never
    // install the same product at the same time.
    CInstanceLock unattendedInstance;
    if (unattended) {
        const CInstanceLock::Result claimed = unattendedInstance.Acquire(MakeUnattendedInstanceName(productName, fork));
        if (claimed != CInstanceLock::Result::Acquired) {
            Log(2, claimed == CInstanceLock::Result::AlreadyHeld
                       ? "[WARN] Already exist PreInstance."
                       : "[ERROR] single instance lock unavailable, cannot start.");
            services.PrintStartupError(claimed == CInstanceLock::Result::AlreadyHeld
                                           ? L"an unattended installation of " + productName + L" is running."
                                           : L"cannot make sure that only one installer runs.");
            return failure;
        }
    }
    CInstanceLock instance;
    const CInstanceLock::Result claimed = instance.Acquire(MakeInstanceName(productName, fork));
    if (claimed == CInstanceLock::Result::AlreadyHeld) {
        Log(2, "[WARN] Already exist PreInstance.");
        if (unattended) {
            services.PrintStartupError(L"another installer of " + productName + L" is running.");
        } else if (!fork) {
            ActivatePreviousInstance(productName);
        }
        return failure;
    }
    if (claimed == CInstanceLock::Result::Failed) {
        // Two unlocked instances would download into and install over the same files.
        Log(1, "[ERROR] single instance lock unavailable, cannot start.");
        TellStartupFailure(services, fork, unattended, L"Cannot make sure that only one installer runs.");
        return failure;
    }

    services.StartAnalytics();

    if (!headless) {
        if (!services.InitUi()) {
            Log(1, "[ERROR] CoInitialize failed! err=[%d]", errno);
            return failure;
        }
        services.LoadSkin();
    }

    CMessageLoop loop;
    // From here a termination request ends the run: through the window once it
    // exists, else by ending the loop before it starts.
    SetTerminationHandler(&OnTerminationRequest);
    const HWND hwnd = headless ? services.CreateHeadlessWindow(HeadlessWindowTitle(productName, fork), unattended)
                               : services.CreateMainWindow(productName, fork);
    if (hwnd == 0) {
        Log(1, "[ERROR] create ZelWnd failed!");
        TellStartupFailure(services, true, unattended, L"cannot create the installer's window.");
        return failure;
    }
    g_mainWnd = hwnd;
    Log(3, "[INFO] ZelWnd handle=[%llx]", static_cast<unsigned long long>(hwnd));
    services.ReportStartup();
    Log(3, "[INFO] report EVENT_STARTUP after TrackInit.");
    if (headless) {
        services.StartInstallFlow();
    }

    Log(3, "[INFO] MessageLoop");
    loop.Run();
    Log(3, "[INFO] MessageLoop end");
    // The workers end and the end-of-run report is out before analytics stops.
    const int exitCode = services.FinishInstallFlow();
    // The staging file is complete before another instance may start.
    services.StopAnalytics();

    instance.Release();
    unattendedInstance.Release();
    services.ShutdownEngine();
    g_mainWnd = 0;
    Log(3, "[INFO] exit!");
    return unattended ? exitCode : 0;
}
