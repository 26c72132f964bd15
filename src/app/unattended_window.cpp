// Message handling of the invisible window that drives a run without a view.
#include "app/unattended_window.h"

#include "analytics/track/track_report.h"
#include "app/installer_event_text.h"
#include "common/simple_log.h"
#include "common/window_probes.h"
#include "install/zel_mgr.h"
#include "platform/message_loop.h"
#include "platform/text_convert.h"
#include "platform/window_manager.h"
#include "ui/main_window/main_window_messages.h"

// observer_ is declared before flow_, so it is built first and the flow can be handed a reference
// to it. The callback reads hwnd_ atomically; hwnd_ is 0 before Create and after Close, so nothing
// is posted to a window that does not exist.
CUnattendedWindow::CUnattendedWindow(ZelMgr& manager, InstallFlowOptions options, CUnattendedObserver::Printer printer)
    : observer_(std::move(printer), [this] {
          // The run has ended (on a worker or an engine thread): end the loop.
          const HWND hwnd = hwnd_.load();
          if (hwnd != 0) {
              PostMessage(hwnd, WM_EXIT_INSTALLER, 0, 0);
          }
      }) {
    flow_ = std::make_unique<CInstallFlow>(manager, observer_, std::move(options));
}

CUnattendedWindow::~CUnattendedWindow() {
    // The flow is stopped before the handle is cleared, so its threads stop reaching the
    // observer's callback during teardown.
    flow_->Stop();
    const HWND hwnd = hwnd_.exchange(0);
    if (hwnd != 0) {
        CWindowManager::Instance().DestroyWindowHandle(hwnd);
    }
}

HWND CUnattendedWindow::Create(const std::wstring& title) {
    const HWND hwnd = CWindowManager::Instance().CreateWindowHandle(kMainWindowClass, title, this);
    if (hwnd != 0) {
        // What product installers send, and a request to end the run.
        CWindowManager::Instance().AcceptFromOtherProcesses(
            hwnd, {WM_INSTALL_PROGRESS, WM_COPYDATA, WM_CLOSE, WM_EXIT_INSTALLER});
        // The 1000 ms timer makes HandleMessage call Tick once a second until Close kills it.
        CWindowManager::Instance().SetTimer(hwnd, kProgressTimer, 1000);
    }
    // Stored only after registration, and also when creation failed, in which case it stays 0 and
    // the callback posts nothing.
    hwnd_ = hwnd;
    return hwnd;
}

void CUnattendedWindow::Start() {
    flow_->Start();
}

int CUnattendedWindow::Finish() {
    // The workers stop first so the outcome can no longer change, then the flow closes, and only
    // then is the outcome read; PrintFinalLine adds the line only if OnOutcome never printed it.
    flow_->Stop();
    flow_->Close();
    const InstallOutcome outcome = flow_->Outcome();
    observer_.PrintFinalLine(outcome);
    const int code = CUnattendedObserver::ExitCode(outcome);
    Log(3, "[INFO] unattended run end, exit code=[%d].", code);
    return code;
}

void CUnattendedWindow::Close() {
    // The exchange lets the body run once even when WM_CLOSE and WM_EXIT_INSTALLER both arrive,
    // and the callback sees 0 from here on; the timer is killed before its window is destroyed.
    const HWND hwnd = hwnd_.exchange(0);
    if (hwnd != 0) {
        CWindowManager::Instance().KillTimer(hwnd, kProgressTimer);
        CWindowManager::Instance().DestroyWindowHandle(hwnd);
        PostQuitMessage(0);
    }
}

LRESULT CUnattendedWindow::HandleMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_TIMER:
        if (wParam == kProgressTimer) {
            flow_->Tick();
        }
        return 0;
    case WM_INSTALL_PROGRESS:
        Log(3, "[INFO] receive install progress = %d.", static_cast<int>(wParam));
        if (wParam <= 100) {
            flow_->SetInstallerPercent(static_cast<int>(wParam));
        }
        return 1;
    case WM_COPYDATA: {
        const std::optional<std::wstring> text = ReadInstallerEventText(lParam);
        if (!text) {
            return 0;
        }
        AddInstallerEvent(*text);
        return 1;
    }
    case WM_CLOSE:
        // A termination signal or another process asks the run to end.
        Log(3, "[INFO] unattended run, close requested.");
        // closetype 2 is reported only while the run has no outcome yet, meaning it was ended from
        // outside before finishing.
        if (flow_->Outcome().kind == InstallOutcomeKind::None) {
            SetReportField("closetype", 2);
        }
        flow_->RequestExit();
        Close();
        return 0;
    case WM_EXIT_INSTALLER:
        Log(3, "[INFO] unattended run, exit.");
        // This is also the message the observer's callback posts once the run has ended by itself.
        flow_->RequestExit();
        Close();
        return 0;
    default:
        return 0;
    }
}
