// What the notification-area presence needs from the desktop: an icon with a
// tool tip and a one-item menu, and a transient notification (the balloon).
// The real one is the status icon and the desktop notifier; tests give their own.
#pragma once

#include <cstdint>
#include <span>
#include <string>

class ITrayShell {
public:
    virtual ~ITrayShell() = default;
    // Shows the icon (PNG bytes) with its tip; false when the desktop has no
    // notification area to take it.
    virtual bool AddIcon(std::span<const std::uint8_t> png, const std::wstring& tip) = 0;
    virtual void SetTip(const std::wstring& tip) = 0;
    virtual void RemoveIcon() = 0;
    // A silent notification that goes away by itself.
    virtual void Notify(const std::wstring& title, const std::wstring& text) = 0;
    // The one-item menu at a screen point; its item posts the exit command.
    virtual void ShowMenu(int x, int y, const std::wstring& itemText) = 0;
};
