// The mask: a nearly transparent window laid over the main window while it
// downloads, carrying the hide and close buttons and a pop-up tip. It moves
// with the main window both ways: dragging either moves the other.
#pragma once

#include <string>

#include "ui/dialogs/dialog_wnd.h"

class CMaskWnd : public CDialogWnd {
public:
    // The tip's timer (a window timer of the mask) and how long a tip stays.
    static constexpr UINT_PTR kTipTimer = 1;
    static constexpr unsigned kTipMs = 15000;

    explicit CMaskWnd(HWND mainWindow) : mainWindow_(mainWindow) {}

    std::wstring GetWindowClassName() const override { return L"zel_mask"; }
    std::wstring GetSkinFile() override { return L"mask.xml"; }
    void InitWindow() override;
    void OnClick(TNotify& notify) override;
    LRESULT HandleCustomMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;
    // A move of the mask that the main window did not cause moves the main window.
    void OnMoved(UiPoint clientOrigin, bool byMoveTo) override;

    // Creates the mask owned by the main window, over its client area (not shown).
    HWND CreateOverMainWindow();
    // With the close button (true) or the hide button alone in the corner.
    void SetCloseAvailable(bool available);
    // Shows the tip with text for 15 seconds (or until its close button).
    void PopRedeemTips(const std::wstring& text);
    bool IsTipShown() const;
    // The main window moved: the mask follows it. The main window calls it
    // from its own OnMoved for moves that were not asked by MoveWindowTo.
    void FollowMainWindow();

private:
    void ShowTip(bool show);

    HWND mainWindow_;
};
