// The notification-area icon, the mask and the launcher entry of the main window.
#include "ui/main_window/desktop_presence.h"

#include "ui/dialogs/mask_wnd.h"
#include "ui/main_window/desktop_tray_shell.h"
#include "ui/toolkit/status_icon.h"
#include "ui/toolkit/window_base.h"

namespace {
// The icon's events (lParam of WM_TRAY_NOTIFY).
constexpr LPARAM kTrayLeftUp = 0x0202;
constexpr LPARAM kTrayLeftDouble = 0x0203;
constexpr LPARAM kTrayRightUp = 0x0205;
constexpr LPARAM kTrayRightDouble = 0x0206;
constexpr LPARAM kTrayBalloonClick = 0x0405;
} // namespace

// tray_ starts with no shell. The injected shell waits in pendingShell_ until EnsureShell hands it
// over.
CDesktopPresence::CDesktopPresence(CWindowBase& window, std::wstring productName, std::unique_ptr<ITrayShell> shell)
    : window_(window), productName_(std::move(productName)), pendingShell_(std::move(shell)), tray_(nullptr) {}

// Removes the icon before the mask is destroyed.
CDesktopPresence::~CDesktopPresence() {
    tray_.Remove();
    mask_.reset();
}

// The shell is set only once. A desktop shell is made here when none was injected, because it
// needs the window's handle, which exists only after the window is created.
void CDesktopPresence::EnsureShell() {
    if (!tray_.HasShell()) {
        tray_.SetShell(pendingShell_ ? std::move(pendingShell_)
                                     : std::make_unique<CDesktopTrayShell>(window_.GetHWND(), productName_));
    }
}

// Copies the bytes, so the caller's span need not outlive the call.
void CDesktopPresence::SetIcon(std::span<const std::uint8_t> png) {
    tray_.SetIcon(std::vector<std::uint8_t>(png.begin(), png.end()));
}

void CDesktopPresence::SetTexts(const LanguageTable& languages) {
    tray_.SetTexts(languages, productName_);
}

// The icon is added first. If the desktop refuses it, or stillWanted answers false, the function
// returns false and the window stays shown.
bool CDesktopPresence::HideToTray(MainPage page, int displayed, bool canInstall,
                                  const std::function<bool()>& stillWanted) {
    EnsureShell();
    if (!tray_.Add(tray_.BalloonText(page, displayed, canInstall), productName_)) {
        return false;
    }
    if (stillWanted && !stillWanted()) {
        // Takes the icon away again when the caller has changed its mind meanwhile.
        tray_.Remove();
        return false;
    }
    // The window is hidden only once the icon is in place.
    window_.ShowWindow(false);
    ShowMask(false);
    return true;
}

// The window is shown before ShowMask, because the mask shows only while the window is visible.
void CDesktopPresence::RestoreFromTray(bool downloadPage) {
    window_.ShowWindow(true, true);
    window_.BringToFront();
    tray_.Remove();
    ShowMask(downloadPage);
}

void CDesktopPresence::OnTrayNotify(WPARAM iconId, LPARAM event, bool downloadPage) {
    switch (Classify(iconId, event)) {
    case TrayAction::Restore:
        RestoreFromTray(downloadPage);
        break;
    case TrayAction::Menu: {
        // Opens the menu at the pointer's position when the event arrives.
        const UiPoint pointer = CStatusIcon::PointerPosition();
        tray_.ShowMenu(pointer.x, pointer.y);
        break;
    }
    case TrayAction::None:
        break;
    }
}

// Events from any other icon id are ignored. The right-up event opens the menu, and the four other
// listed events restore the window.
CDesktopPresence::TrayAction CDesktopPresence::Classify(WPARAM iconId, LPARAM event) {
    if (iconId != CTrayPresence::kIconId) {
        return TrayAction::None;
    }
    switch (event) {
    case kTrayLeftUp:
    case kTrayLeftDouble:
    case kTrayRightDouble:
    case kTrayBalloonClick:
        return TrayAction::Restore;
    case kTrayRightUp:
        return TrayAction::Menu;
    default:
        return TrayAction::None;
    }
}

// On a screen without compositing, a request to show turns into a hide.
void CDesktopPresence::ShowMask(bool visible) {
    if (visible && !window_.IsScreenComposited()) {
        // A translucent window is black without a compositing manager: the
        // window keeps its own caption band instead (see ZelWnd::ShowDownloadPage).
        visible = false;
    }
    // Made at most once, and only when the window has a handle. If creation fails, no mask is
    // kept, and the next request to show tries again.
    if (visible && !mask_ && window_.GetHWND() != 0) {
        // Over the banner while the caption band is hidden: the hide button,
        // and no close button (that is the download-first mode's).
        mask_ = std::make_unique<CMaskWnd>(window_.GetHWND());
        if (mask_->CreateOverMainWindow() == 0) {
            mask_.reset();
            return;
        }
        mask_->SetCloseAvailable(false);
    }
    if (mask_) {
        // Shown only while the main window itself is visible.
        mask_->ShowWindow(visible && window_.IsWindowVisible(), false);
    }
}

// Moves the mask along only when the window moved by itself. A move caused by the mask is not
// echoed back to it.
void CDesktopPresence::OnWindowMoved(bool byMoveTo) {
    if (mask_ && !byMoveTo) {
        mask_->FollowMainWindow();
    }
}

// Returns false when there is no mask to show the tip.
bool CDesktopPresence::PopTip(const std::wstring& text) {
    if (!mask_) {
        return false;
    }
    mask_->PopRedeemTips(text);
    return true;
}

// When normal is false, the error state is shown and the value is ignored.
void CDesktopPresence::SetTaskbarProgress(bool normal, int value) {
    if (normal) {
        launcher_.SetProgress(value);
    } else {
        launcher_.SetError();
    }
}

void CDesktopPresence::BlinkTick(bool active) {
    // An empty result means the tick changes nothing. Otherwise the entry goes to full or empty
    // progress.
    if (const std::optional<bool> full = blink_.Tick(active)) {
        SetTaskbarProgress(true, *full ? 100 : 0);
    }
}
