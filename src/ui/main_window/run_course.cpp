// The tray exit, the installed run's window side and the desktop launcher.
#include "ui/main_window/run_course.h"

#include "analytics/events/event_names.h"
#include "analytics/events/event_reporter.h"
#include "analytics/track/track_report.h"
#include "common/desktop_shortcut.h"
#include "common/folder_probes.h"
#include "common/installed_products.h"
#include "common/simple_log.h"
#include "install/zel_mgr.h"
#include "ui/main_window/main_window_actions.h"
#include "ui/main_window/main_window_messages.h"
#include "ui/main_window/main_window_view.h"

namespace ev = zel_events;

namespace {

// Text that does not start with a number, or that is out of range, gives 0 because std::stoi
// throws; a numeric prefix counts, so "12abc" gives 12.
int ToInt(const std::wstring& text) {
    try {
        return std::stoi(text);
    } catch (...) {
        return 0;
    }
}

// Only the exact text "1" selects this mode.
bool IsPrivacyMode(ZelMgr& manager) {
    return manager.Product().PrivacyPost == L"1";
}

} // namespace

void CRunCourse::Begin() {
    ZelMgr& manager = view_.Manager();
    // The preparation message is posted before any download start, so the window's queue handles
    // them in that order.
    view_.PostToWindow(WM_PREPARE_START);
    SetWindowInitialised(true);
    // Privacy mode is tested first, then the fork run, so the resumed branch is reached only by a
    // resumed run that is neither.
    if (IsPrivacyMode(manager)) {
        // No before page: consent is assumed and the download starts at once,
        // with the checks made by the preparation.
        Log(3, "[INFO] InitWindow, PRIVACYMode");
        view_.PostToWindow(WM_DOWNLOAD_START);
    } else if (manager.IsForkRun()) {
        SetBindMode(true);
        SetReportField("isjoinexp", "1");
        view_.PostToWindow(WM_DOWNLOAD_START);
    } else if (!manager.IsResumedRun()) {
        // The licence page would load now; the window has no embedded page.
        GetEventReporter().ReportPop(ev::kPopInstallInit);
    } else {
        SetReportField("resumedown", "1");
        view_.PostToWindow(WM_DOWNLOAD_START);
    }
}

void CRunCourse::TrayExit() {
    Log(3, "[INFO] HandleCustomMessage exit.");
    ZelMgr& manager = view_.Manager();
    // Set before the page checks; the branches that neither exit nor hide reset it, while the
    // download branch leaves it true as the window hides.
    trayExit_ = true;
    if (view_.IsPageVisible(MainPage::Download)) {
        view_.RemoveTrayIcon();
        view_.HideWindow();
        // The event names installing when the startup product's task has a nonzero install state;
        // a missing task counts as downloading.
        const std::optional<DownloadTask> product = manager.Tasks().Find(manager.StartupProductId());
        const bool installing = product && product->installState != 0;
        GetEventReporter().ReportClick(installing ? ev::kPopInstalling : ev::kPopDownloading, ev::kButtonTrayExit);
        return;
    }
    if (view_.IsPageVisible(MainPage::Before)) {
        GetEventReporter().ReportClick(ev::kPopInstallInit, ev::kButtonTrayExit);
        const ProductConfig& product = manager.Product();
        // The box appears only when the product is not installed; any answer but OK, including a
        // close or an outside close, cancels the exit.
        if (!IsProductInstalled(product.ProductBrand, ToInt(product.ProductID))) {
            Log(2, "[WARN] HandleCustomMessage exit, get product installed failed.");
            const int answer = view_.ShowMessageBox(kBoxWarning, std::wstring(), view_.Text(L"tipmsg_close"),
                                                    view_.Text(L"ok"), view_.Text(L"cancel"), true);
            if (answer != kBoxResultOk) {
                trayExit_ = false;
                return;
            }
        }
    } else if (view_.IsPageVisible(MainPage::Finished)) {
        // Leaving from the finished page opens the follow-up pages before the exit is posted.
        GetEventReporter().ReportClick(ev::kPopDownloaderFinish, ev::kButtonTrayExit);
        manager.OpenFollowUpPages();
    } else {
        // The failed page: the run has ended; its own close button leaves it.
        trayExit_ = false;
        return;
    }
    Log(3, "[INFO] HandleCustomMessage exit!");
    // closetype 1 marks a tray exit; InstallSucceeded reports 0 for its direct exit.
    SetReportField("closetype", 1);
    view_.PostExit();
}

void CRunCourse::InstallSucceeded(CMainWindowActions& actions) {
    // The run has deleted the installed packages, started the product (or the
    // companion, for a fork run) and opened the follow-up pages.
    ZelMgr& manager = view_.Manager();
    // These runs show no finished page: the taskbar is set to 100 and the exit is posted at once.
    if (manager.IsForkRun() || IsPrivacyMode(manager)) {
        view_.RemoveTrayIcon();
        view_.SetTaskbarProgress(true, 100);
        view_.HideWindow();
        SetReportField("closetype", 0);
        view_.PostExit();
        return;
    }
    actions.OnInstallSuccess();
}

void CRunCourse::UpdateDesktopLauncher() {
    ZelMgr& manager = view_.Manager();
    // Only a fork run leaves the launcher as it is; any other run not on the finished page creates
    // one.
    if (view_.IsPageVisible(MainPage::Finished) || IsPrivacyMode(manager)) {
        DeleteOwnDesktopShortcut();
        return;
    }
    if (manager.IsForkRun()) {
        return;
    }
    const std::wstring path = GetModulePath();
    // The module path is split at its last '/': "C:/dir/setup.exe" gives the name "setup.exe" and
    // the folder "C:/dir/". A path with no '/' logs the warning and creates nothing.
    const std::size_t slash = path.find_last_of(L'/');
    if (slash == std::wstring::npos || !CreateDesktopShortcut(path.substr(slash + 1), path.substr(0, slash + 1))) {
        Log(2, "[WARN] CloseZEL, no desktop launcher.");
    }
}

// 0 gives null, 366001 gives the not-again tip, and every other code, negative ones included,
// gives the general failure tip.
const wchar_t* CRunCourse::RedeemTipKey(int code) {
    if (code == 0) {
        return nullptr;
    }
    return code == kRedeemAlreadyReceived ? L"redeem_tip_not_again" : L"redeem_tip_fail";
}
