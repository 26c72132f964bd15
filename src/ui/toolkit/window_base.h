// The skinned window base: a borderless GTK top-level (CWindowFrame: RGBA,
// drawn shadow) holding the real widgets of a layout file, with the hooks a
// window class overrides and the operations windows call. UI thread only.
//
// Messages: the window has a handle from CWindowManager, so posted messages,
// timers and messages from other processes arrive through HandleMessage like
// the toolkit's own (key, hit-test, system-command, size) messages.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/message_types.h"
#include "ui/toolkit/control_factory.h"
#include "ui/toolkit/notify.h"
#include "ui/toolkit/paint_manager.h"
#include "ui/toolkit/window_messages.h"

class CWidgetHost;
class CWindowFrame;

class CWindowBase : public IWindowHandler, public INotifyListener, public IControlFactory {
public:
    CWindowBase();
    ~CWindowBase() override;
    CWindowBase(const CWindowBase&) = delete;
    CWindowBase& operator=(const CWindowBase&) = delete;

    // --- what a window class provides -------------------------------------
    virtual std::wstring GetWindowClassName() const = 0;
    virtual std::wstring GetSkinFile() = 0;
    // The archive: an empty name and a resource id mean the current skin archive.
    virtual std::wstring GetZipFileName() const { return std::wstring(); }
    virtual int GetResourceId() const { return 133; }
    // After the layout is built, before the window is shown.
    virtual void InitWindow() {}
    // Every notification. The base sends "click" to OnClick and the other
    // types through the notification map.
    void Notify(TNotify& notify) override;
    virtual void OnClick(TNotify& notify);
    // Every message first. The base implementation runs the toolkit's own
    // handling and then HandleCustomMessage; an override that returns without
    // calling the base stops processing.
    LRESULT HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;
    // Messages the base does not handle (window timers, application messages, WM_COPYDATA ...).
    virtual LRESULT HandleCustomMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    // WM_NCHITTEST: lParam packs the screen point (x low 16 bits, y high, signed).
    // The base answers from the caption band (left/right insets, top, bottom):
    // HTCAPTION inside it, else HTCLIENT. A press on the window background that
    // gets HTCAPTION starts moving the window.
    virtual LRESULT OnNcHitTest(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    // WM_SYSCOMMAND (SC_CLOSE when the desktop asks the window to close,
    // SC_MINIMIZE, SC_RESTORE). The base closes on SC_CLOSE with IDCANCEL.
    virtual LRESULT OnSysCommand(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    // Called before a key message is dispatched to the focused widget. Setting
    // handled swallows it. The base swallows Enter and Escape.
    virtual LRESULT MessageHandler(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    // Elements the toolkit does not know (WebBrowserEx): none by default.
    std::unique_ptr<CControl> CreateControl(const std::wstring& elementName) override;
    // After the window is gone (the handle is no longer valid).
    virtual void OnFinalMessage(HWND hwnd);
    // Once per window on the screen, when its first frame has been painted
    // and the display has it (never for an off-screen window).
    virtual void OnFirstFrame();
    // The window's client area now has its top-left at clientOrigin on the
    // screen (a drag, centring, the desktop placing it ...). byMoveTo: the
    // display confirms a move this window's MoveWindowTo asked for; a window
    // that follows another ignores those, so that two windows following each
    // other never bounce between an old and a new position.
    virtual void OnMoved(UiPoint clientOrigin, bool byMoveTo);

    // The notification map: a type name's handler (replaces an earlier one).
    void BindNotify(const std::wstring& type, std::function<void(TNotify&)> handler);

    // --- operations --------------------------------------------------------
    // Builds the window and its layout. style and exStyle are accepted for
    // callers' sake; every window is a borderless top-level owned by owner.
    HWND Create(HWND owner, const std::wstring& title, UINT style, UINT exStyle, int x = 0, int y = 0, int cx = 0,
                int cy = 0);
    // An off-screen window (no display needed beyond GTK's): for rendering to PNG.
    HWND CreateOffscreen(const std::wstring& title);
    void ShowWindow(bool show = true, bool takeFocus = true);
    bool IsWindowVisible() const;
    // Centres on the owner, or on the screen without one.
    void CenterWindow();
    // Moves the window so that its client area's top-left lands on the screen
    // point (the shadow margin, when there is one, lies outside it). The
    // position read back (GetClientOrigin) follows once the display has moved it.
    void MoveWindowTo(UiPoint clientOrigin);
    // Kept above other windows (or not). Asked of the desktop, which may refuse.
    void SetTopmost(bool topmost);
    bool IsTopmost() const;
    // Disabled: neither pointer nor keys reach the window or its controls (a
    // press on it starts no drag either); it still paints. An owner is
    // disabled while a modal box it owns runs.
    void EnableInput(bool enable);
    bool IsInputEnabled() const;
    // Restored, raised in front of the user and given the keyboard focus.
    void BringToFront();
    void ResizeClient(int cx, int cy);
    void SetIcon(int iconResourceId);
    // Shows the window and runs a nested loop until it is closed; returns the closing code.
    UINT ShowModal();
    // Closes the window: posts WM_CLOSE with the code in wParam. Unless the
    // custom-message hook handles it, the window is then destroyed and
    // ShowModal returns the code.
    void Close(UINT code = IDOK);
    bool PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    HWND GetHWND() const { return hwnd_; }
    // Whether the window's screen composes windows: without it a translucent
    // window shows black where it should be clear.
    bool IsScreenComposited() const;
    CPaintManager& PaintManager() { return paintManager_; }
    // Client-area position on the screen (top-left), for owned windows placed
    // over it: the window's position as MoveWindowTo and OnMoved give it.
    UiPoint GetClientOrigin() const;
    // The window of this process with the handle; null when there is none.
    static CWindowBase* FromHandle(HWND hwnd);
    HWND GetOwner() const;
    // Renders the client area (with the shadow when withShadow) to PNG bytes.
    std::string RenderPng(bool withShadow = false);
    // Runs pending GTK work so the window is laid out and painted (tests, rendering).
    static void FlushPendingDrawing();
    // The widgets of the controls (null before Create and after the window is gone).
    CWidgetHost* WidgetHost() const;

protected:
    CPaintManager paintManager_;

private:
    HWND Build(HWND owner, const std::wstring& title, int x, int y, bool offscreen);
    void Destroy(UINT code);
    // Destroys the windows this one owns (a window goes with its owner); a
    // modal run of one of them ends as a cancel.
    void DestroyOwned();
    struct Impl;
    std::unique_ptr<Impl> impl_;
    HWND hwnd_ = 0;
    std::map<std::wstring, std::function<void(TNotify&)>> notifyMap_;
};
