// The notification area of the desktop: the status icon for the icon, its tip
// and menu, and desktop notifications for the balloon. The icon's events and
// a click on the balloon reach the window as WM_TRAY_NOTIFY, its menu item as
// WM_COMMAND. UI thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/desktop_notifier.h"
#include "ui/main_window/tray_shell.h"
#include "ui/toolkit/status_icon.h"

class CDesktopTrayShell : public ITrayShell {
public:
    // window: where the events go; appName: the balloons' sender.
    CDesktopTrayShell(HWND window, const std::wstring& appName);

    bool AddIcon(std::span<const std::uint8_t> png, const std::wstring& tip) override;
    void SetTip(const std::wstring& tip) override;
    void RemoveIcon() override;
    void Notify(const std::wstring& title, const std::wstring& text) override;
    void ShowMenu(int x, int y, const std::wstring& itemText) override;

private:
    HWND window_;
    CStatusIcon icon_;
    CDesktopNotifier notifier_;
};
