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

int ZelEntryPoint(const std::vector<std::wstring>& tokens, IStartupServices& services) {
    const CommandLineArgs args = ParseCommandLine(tokens);
    const bool fork = IsForkRun(args);
    InitLogFile(fork ? L"qmForkZEL.log" : L"qmZEL.log");
    Log(3, "[INFO] start, fork=[%d].", fork ? 1 : 0);
    services.InstallCrashHandler();

    if (!IsProcessElevated()) {
        Log(1, "[ERROR] You must be logged in as administrator when installing this program.");
        if (!fork) {
            services.ShowStartupError(L"You must be logged in as administrator when installing this program.",
                                      kErrorCaption);
        }
        return -1;
    }
    services.SetForkMode(fork);

    if (!services.LoadLocalXml()) {
        Log(1, "[ERROR] LoadLocalXml failed!");
        if (!fork) {
            services.ShowStartupError(L"Load product xml error.", kErrorCaption);
        }
        return -1;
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
        if (!fork) {
            services.ShowStartupError(L"Load lang xml error.", kErrorCaption);
        }
        return -1;
    }

    CInstanceLock instance;
    const CInstanceLock::Result claimed = instance.Acquire(MakeInstanceName(productName, fork));
    if (claimed == CInstanceLock::Result::AlreadyHeld) {
        Log(2, "[WARN] Already exist PreInstance.");
        if (!fork) {
            ActivatePreviousInstance(productName);
        }
        return -1;
    }
    if (claimed == CInstanceLock::Result::Failed) {
        // Two unlocked instances would download into and install over the same files.
        Log(1, "[ERROR] single instance lock unavailable, cannot start.");
        if (!fork) {
            services.ShowStartupError(L"Cannot make sure that only one installer runs.", kErrorCaption);
        }
        return -1;
    }

    services.StartAnalytics();

    if (!services.InitUi()) {
        Log(1, "[ERROR] CoInitialize failed! err=[%d]", errno);
        return -1;
    }
    services.LoadSkin();

    CMessageLoop loop;
    const HWND hwnd = services.CreateMainWindow(productName, fork);
    if (hwnd == 0) {
        Log(1, "[ERROR] create ZelWnd failed!");
        return -1;
    }
    g_mainWnd = hwnd;
    Log(3, "[INFO] ZelWnd handle=[%llx]", static_cast<unsigned long long>(hwnd));
    SetTerminationHandler(&OnTerminationRequest);
    services.ReportStartup();
    Log(3, "[INFO] report EVENT_STARTUP after TrackInit.");

    Log(3, "[INFO] MessageLoop");
    loop.Run();
    Log(3, "[INFO] MessageLoop end");
    // The staging file is complete before another instance may start.
    services.StopAnalytics();

    instance.Release();
    services.ShutdownEngine();
    Log(3, "[INFO] exit!");
    return 0;
}
