// The main window's presence on the desktop outside its own area: the icon in
// the notification area, the mask laid over the download page, and the
// launcher entry's progress with the before page's attention blink.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "platform/launcher_entry.h"
#include "platform/message_types.h"
#include "ui/main_window/main_window_view.h"
#include "ui/main_window/taskbar_blink.h"
#include "ui/main_window/tray_presence.h"

class CMaskWnd;
class CWindowBase;
class LanguageTable;

class CDesktopPresence {
public:
    // What an event of the icon asks for.
    enum class TrayAction { None, Restore, Menu };

    // window: the main window. shell: the notification area (null: the
    // desktop's, made once the window has its handle).
    CDesktopPresence(CWindowBase& window, std::wstring productName, std::unique_ptr<ITrayShell> shell);
    ~CDesktopPresence();
    CDesktopPresence(const CDesktopPresence&) = delete;
    CDesktopPresence& operator=(const CDesktopPresence&) = delete;

    void SetIcon(std::span<const std::uint8_t> png);
    void SetTexts(const LanguageTable& languages);

    // The icon with the page's balloon, and the window and the mask hidden
    // behind it; false (the window stays) when the desktop did not take it.
    bool HideToTray(MainPage page, int displayed, bool canInstall);
    // The window back from the icon: shown, in front, the icon gone, the mask
    // over it again on the download page.
    void RestoreFromTray(bool downloadPage);
    // WM_TRAY_NOTIFY: the icon's event (lParam) restores the window or opens the menu.
    void OnTrayNotify(WPARAM iconId, LPARAM event, bool downloadPage);
    void UpdateTrayTip(const std::wstring& text) { tray_.UpdateTip(text); }
    void RemoveTrayIcon() { tray_.Remove(); }
    void ShowTrayMenu(int x, int y) { tray_.ShowMenu(x, y); }
    const CTrayPresence& Tray() const { return tray_; }
    // WM_TRAY_NOTIFY: what the icon's event (lParam) asks of the window.
    static TrayAction Classify(WPARAM iconId, LPARAM event);

    // The mask over the download page: made on its first showing, shown only
    // while the window is.
    void ShowMask(bool visible);
    CMaskWnd* Mask() const { return mask_.get(); }
    // The window moved by itself (not by following the mask): the mask follows.
    void OnWindowMoved(bool byMoveTo);
    // A tip over the download page; false when there is no mask to show it.
    bool PopTip(const std::wstring& text);

    // Normal progress (0..100) or the error state on the launcher entry.
    void SetTaskbarProgress(bool normal, int value);
    // One tick of the before page's blink; active: the window has the focus.
    void BlinkTick(bool active);
    void ResetBlink() { blink_.Reset(); }
    const CTaskbarBlink& Blink() const { return blink_; }

private:
    void EnsureShell();

    CWindowBase& window_;
    std::wstring productName_;
    std::unique_ptr<ITrayShell> pendingShell_;
    CTrayPresence tray_;
    std::unique_ptr<CMaskWnd> mask_;
    CLauncherEntry launcher_{"zel.desktop"};
    CTaskbarBlink blink_;
};
