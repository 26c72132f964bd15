// The installer's icon in the desktop's notification area (an XEmbed system
// tray), with its tooltip and a one-item pop-up menu. What the user does with
// the icon reaches a window as posted messages. UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/message_types.h"
#include "ui/toolkit/ui_types.h"

typedef struct _GtkWidget GtkWidget;

class CStatusIcon {
public:
    // The icon's events are posted to hwnd as callbackMessage with wParam iconId
    // and lParam WM_LBUTTONUP, WM_LBUTTONDBLCLK (after the WM_LBUTTONUP of its
    // first click), WM_RBUTTONUP or WM_RBUTTONDBLCLK. When a shown icon loses its
    // tray (the tray program ended), WM_LBUTTONUP is posted as well, so that a
    // window hidden behind the icon comes back the way a click brings it back.
    CStatusIcon(HWND hwnd, UINT callbackMessage, UINT iconId);
    ~CStatusIcon(); // removes the icon and an open menu
    CStatusIcon(const CStatusIcon&) = delete;
    CStatusIcon& operator=(const CStatusIcon&) = delete;

    // Shows the icon (PNG bytes; empty or unreadable: a generic icon) with its
    // tooltip. True when a tray has taken it. False, with nothing left on the
    // screen, when no tray is running or the tray did not take the icon within a
    // short wait, during which the thread's loop keeps running. When the icon is
    // shown already: true, and nothing changes.
    bool Add(std::span<const std::uint8_t> png, const std::wstring& tooltip);
    // The tooltip of the shown icon (nothing when it is not shown).
    void SetTooltip(const std::wstring& tooltip);
    // Takes the icon off the tray (nothing when it is not shown).
    void Remove();
    // Between an Add that answered true and Remove.
    bool IsShown() const;

    // Pops up a menu with one item (text) at the screen point x, y, replacing
    // a menu still open. Choosing the item posts WM_COMMAND with wParam id and
    // lParam 0 to the window; dismissing the menu posts nothing.
    void ShowMenu(int x, int y, UINT id, const std::wstring& text);

    // Whether a tray runs on the display (an owner of its selection).
    static bool TrayAvailable();
    // The pointer's position on the screen ({0, 0} without a display).
    static UiPoint PointerPosition();

    // Tests: the open menu (null when none) and the icon's area on the screen
    // (false when the icon is not shown).
    GtkWidget* MenuWidget() const;
    bool IconArea(UiRect& area) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
