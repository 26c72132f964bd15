// The mask's buttons, tip and the moves it shares with the main window.
#include "ui/dialogs/mask_wnd.h"

#include "common/simple_log.h"
#include "platform/text_convert.h"
#include "platform/window_manager.h"
#include "ui/main_window/main_window_messages.h"

namespace {

constexpr int kTipFont = 14;

} // namespace

// Placed at the main window's client origin as soon as it exists, so the mask starts exactly over
// the main window.
HWND CMaskWnd::CreateOverMainWindow() {
    const HWND hwnd = Create(mainWindow_, L"zel_mask", 0, 0);
    if (hwnd) {
        FollowMainWindow();
    }
    return hwnd;
}

// A missing tip background is only logged. The tip starts out hidden whether or not its controls
// exist.
void CMaskWnd::InitWindow() {
    if (!Find(L"lbl_tips_bkg")) {
        Log(3, "[INFO] ShowRedeemTip error , m_pLblBkg is null");
    }
    ShowTip(false);
}

void CMaskWnd::ShowTip(bool show) {
    // The tip's three controls are shown or hidden together, and any of them the skin lacks is
    // skipped.
    for (const wchar_t* name : {L"btn_close_tip", L"lbl_tips_bkg", L"lbl_tips"}) {
        if (CControl* control = Find(name)) {
            control->SetVisible(show);
        }
    }
}

bool CMaskWnd::IsTipShown() const {
    const CControl* tips = Find(L"lbl_tips");
    return tips && tips->IsVisible();
}

void CMaskWnd::SetCloseAvailable(bool available) {
    if (CControl* minimal = Find(L"btn_minimal")) {
        // With close available, the minimise button moves 32 pixels left to x 536 and the close
        // button takes the corner at 568. Without it, the minimise button takes 568 itself.
        minimal->SetFixedXY(UiPoint{available ? 536 : 568, 4});
    }
    if (CControl* close = Find(L"btn_close")) {
        close->SetFixedXY(UiPoint{568, 4});
        close->SetVisible(available);
    }
}

void CMaskWnd::PopRedeemTips(const std::wstring& text) {
    CControl* tips = Find(L"lbl_tips");
    if (!tips) {
        Log(3, "[INFO] ShowRedeemTip error , m_pLblTip is null");
        return;
    }
    // Setting the same timer id restarts it, so a second tip shown within 15 seconds still stays
    // its full 15 seconds from now.
    CWindowManager::Instance().SetTimer(GetHWND(), kTipTimer, kTipMs);
    // The measured size is only logged; the label wraps the text itself through its wordbreak
    // attribute.
    const UiSize size = paintManager_.MeasureText(text, kTipFont);
    Log(3, "[INFO] PopRedeemTips width = %d,height = %d", size.cx, size.cy);
    tips->SetAttribute(L"wordbreak", L"true");
    tips->SetText(text);
    ShowTip(true);
}

void CMaskWnd::OnClick(TNotify& notify) {
    const std::wstring name = notify.sender ? notify.sender->GetName() : std::wstring();
    if (name == L"btn_minimal") {
        // The main window's handler runs before this returns: directly on its own thread, or
        // through its queue from another thread.
        CWindowManager::Instance().SendMessage(mainWindow_, WM_HIDE_TO_TRAY, 0, 0);
    } else if (name == L"btn_close") {
        CWindowManager::Instance().SendMessage(mainWindow_, WM_PRIVACY_CLOSE, 0, 0);
    } else if (name == L"btn_close_tip") {
        ShowTip(false);
    }
}

LRESULT CMaskWnd::HandleCustomMessage(UINT message, WPARAM wParam, LPARAM, bool& handled) {
    handled = false;
    // The timer would keep posting every 15 seconds, so it is killed before the tip is hidden. The
    // tip's close button hides it without killing the timer.
    if (message == WM_TIMER && wParam == kTipTimer) {
        handled = true;
        CWindowManager::Instance().KillTimer(GetHWND(), kTipTimer);
        ShowTip(false);
    }
    return 0;
}

void CMaskWnd::OnMoved(UiPoint clientOrigin, bool byMoveTo) {
    // The main window moves the mask through MoveWindowTo. Returning here stops that move from
    // being passed back, which would otherwise bounce moves between the two windows.
    if (byMoveTo) {
        return; // the mask followed the main window: nothing to pass back
    }
    CWindowBase* main = CWindowBase::FromHandle(mainWindow_);
    if (main && main->GetClientOrigin() != clientOrigin) {
        main->MoveWindowTo(clientOrigin);
    }
}

void CMaskWnd::FollowMainWindow() {
    const CWindowBase* main = CWindowBase::FromHandle(mainWindow_);
    // Skipped before the mask has a window and when the origins already match, so no redundant
    // move is made.
    if (main && GetHWND() && main->GetClientOrigin() != GetClientOrigin()) {
        MoveWindowTo(main->GetClientOrigin());
    }
}
