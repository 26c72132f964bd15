// The GTK top-level of a toolkit window: a borderless RGBA window (or an
// off-screen one for rendering) with the skin's shadow drawn in a margin
// around the client area, the input shape that lets clicks on the shadow
// through, caption drags, the pointer's cursor, and the display's events
// turned into the window's messages and hooks.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ui/toolkit/ui_types.h"

class CWindowBase;
typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _GdkFrameClock GdkFrameClock;
typedef struct _GdkScreen GdkScreen;

class CWindowFrame {
public:
    // The frame of owner's window; Build makes its GTK window.
    CWindowFrame(CWindowBase& owner, bool offscreen);
    ~CWindowFrame(); // destroys the GTK window without telling the owner
    CWindowFrame(const CWindowFrame&) = delete;
    CWindowFrame& operator=(const CWindowFrame&) = delete;

    // Makes the top-level (kept above transientFor, when given) and the layout
    // that holds the controls' widgets. The shadow comes from the owner's
    // window attributes.
    void Build(const std::string& title, const CWindowFrame* transientFor);
    // Destroys the GTK window; the owner's widget host is detached.
    void Destroy();

    // Null once the window is gone.
    GtkWidget* Widget() const { return window_; }
    GtkWindow* Gtk() const;
    GtkWidget* Layout() const { return layout_; }
    bool Offscreen() const { return offscreen_; }
    // The shadow's reach around the client area: none for a real window on a
    // screen without a compositing manager, where the see-through margin
    // would show black.
    int Margin() const { return margin_; }
    UiSize ClientSize() const { return client_; }
    // Sizes the layout and the window to a client area of size client.
    void SetClientSize(UiSize client);

    // On the screen only (an off-screen window is shown by Place and
    // never moves). takeFocus: activated, and accepting focus from then on.
    void Show(bool takeFocus);
    void Hide();
    bool Visible() const;
    // After the build: a real window goes to x, y (its top-left, the shadow
    // margin's corner); an off-screen one, which is never placed, is shown.
    void Place(int x, int y);
    // Centres on owner's window, or on the primary monitor's work area without one.
    void CenterOn(const CWindowFrame* owner);
    // False when bytes are not an image GDK can read.
    bool SetIcon(std::span<const std::uint8_t> bytes);
    void SetModal();
    void Minimize();
    void Restore();
    // Restored and raised in front of the user.
    void Activate();
    // Activate, for a window that also takes the keyboard focus from then on.
    void Present();
    // Moves the window so that its client area's top-left is at the screen
    // point; the display's confirmation is reported as a move the window asked for.
    void MoveClientTo(UiPoint clientOrigin);
    void SetKeepAbove(bool above);
    // Disabled: the controls' widgets are insensitive and presses or keys on
    // the window are swallowed.
    void SetInputEnabled(bool enabled);
    bool InputEnabled() const { return inputEnabled_; }
    // The client area's top-left on the screen.
    UiPoint ClientOrigin() const;
    // The window is shown and has the size that its client area and margin
    // make (a shown window takes a new size when the display confirms it).
    bool HasItsSize() const;
    bool Drawable() const;
    // The widget with the keyboard focus inside the window (null: none).
    GtkWidget* FocusWidget() const;

    // Tests only: decides whether the screen counts as composited (nothing:
    // ask the screen). Applies to frames built and screen changes seen later.
    static void AssumeComposited(std::optional<bool> composited);

    // Whether the screen composes windows (translucent windows are possible).
    bool ScreenComposited() const;

private:
    int WantedMargin() const;
    void ApplyMargin();
    void UpdateInputShape();
    void DisconnectScreen();
    void DisconnectFrameClock();

    // The GTK signal handlers (defined with the frame's code).
    struct Handlers;
    friend struct Handlers;

    CWindowBase& owner_;
    bool offscreen_;
    GtkWidget* window_ = nullptr;
    GtkWidget* layout_ = nullptr;
    GdkScreen* screen_ = nullptr; // whose compositing is followed
    GdkFrameClock* clock_ = nullptr;
    int margin_ = 0;
    UiSize client_;
    bool handCursor_ = false;
    bool drawn_ = false;      // the top-level has drawn itself once
    bool firstFrame_ = false; // ... and that frame was reported
    bool inputEnabled_ = true;
    std::optional<UiPoint> reportedOrigin_; // the client origin last reported as a move
    std::vector<UiPoint> pendingMoves_;     // MoveClientTo targets the display has not confirmed
};
