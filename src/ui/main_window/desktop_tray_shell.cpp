// The status icon and the desktop notifier behind the window's tray presence.
#include "ui/main_window/desktop_tray_shell.h"

#include "platform/window_manager.h"
#include "ui/main_window/main_window_messages.h"
#include "ui/main_window/tray_presence.h"

namespace {
constexpr int kBalloonMs = 1000;
// The same event code the icon sends for a balloon click.
constexpr LPARAM kBalloonClick = 0x0405; // NIN_BALLOONUSERCLICK
} // namespace

CDesktopTrayShell::CDesktopTrayShell(HWND window, const std::wstring& appName)
    : window_(window), icon_(window, WM_TRAY_NOTIFY, CTrayPresence::kIconId), notifier_(appName) {
    // A click on the notification posts the icon's own balloon-click event. Classify then treats
    // it like a click on the icon's balloon, which restores the window.
    notifier_.SetClickHandler([window] { PostMessage(window, WM_TRAY_NOTIFY, CTrayPresence::kIconId, kBalloonClick); });
}

bool CDesktopTrayShell::AddIcon(std::span<const std::uint8_t> png, const std::wstring& tip) {
    return icon_.Add(png, tip);
}

void CDesktopTrayShell::SetTip(const std::wstring& tip) {
    icon_.SetTooltip(tip);
}

// Removing the icon also closes any notification still shown.
void CDesktopTrayShell::RemoveIcon() {
    icon_.Remove();
    notifier_.Close();
}

// Every notification is shown for kBalloonMs.
void CDesktopTrayShell::Notify(const std::wstring& title, const std::wstring& text) {
    notifier_.Show(title, text, kBalloonMs);
}

// The menu has a single item, which carries kExitCommand.
void CDesktopTrayShell::ShowMenu(int x, int y, const std::wstring& itemText) {
    icon_.ShowMenu(x, y, CTrayPresence::kExitCommand, itemText);
}
