// How the installer window's run begins and ends: the first step of each kind
// of run, the tray menu's exit on each page, the window's side of a successful
// installation, the desktop launcher left or taken away, and the tip that
// tells the result of a redeemed offer.
#pragma once

#include <atomic>

class CMainWindowActions;
class IMainWindowView;

class CRunCourse {
public:
    static constexpr int kRedeemAlreadyReceived = 366001;

    explicit CRunCourse(IMainWindowView& view) : view_(view) {}

    // Once the window is built: the preparation starts, and a run that has no
    // before page to wait on (download-first mode, fork run, resumed download)
    // starts downloading; a new run reports its before page and waits for the
    // click.
    void Begin();

    // The tray menu's exit: hides a download in progress (the run goes on and
    // ends by itself), or ends the run from the before page (asking when the
    // product is not installed) and from the finished page.
    void TrayExit();
    bool TrayExitRequested() const { return trayExit_.load(); }

    // WM_INSTALL_SUCCESS: the run has installed and started the product.
    void InstallSucceeded(CMainWindowActions& actions);

    // The desktop launcher at the end of the run: removed once the product is
    // installed (or never offered in the download-first mode), else left so
    // that the user can start the installer again. Not in a fork run.
    void UpdateDesktopLauncher();

    // The tip's language key for a redeem result code; null for success.
    static const wchar_t* RedeemTipKey(int code);

private:
    IMainWindowView& view_;
    std::atomic<bool> trayExit_{false};
};
