// A window's control tree and what the windows ask of it: find by name, hit
// testing, the layout pass, control-bound timers, notifications and text
// measuring. UI thread only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/message_types.h"
#include "ui/toolkit/control.h"
#include "ui/toolkit/notify.h"
#include "ui/toolkit/skin_font.h"
#include "ui/toolkit/window_attributes.h"

class IControlFactory;
class IControlHost;

class CPaintManager {
public:
    CPaintManager();
    ~CPaintManager();
    CPaintManager(const CPaintManager&) = delete;
    CPaintManager& operator=(const CPaintManager&) = delete;

    // Loads a layout file from the current skin archive (or from text). A
    // missing or broken file leaves an empty tree; the window still works.
    bool LoadLayout(const std::wstring& skinFile, IControlFactory* factory);
    bool LoadLayoutText(std::string_view utf8Xml, const std::wstring& source, IControlFactory* factory);

    const WindowAttributes& Window() const { return window_; }
    CControl* GetRoot() const { return root_.get(); }

    // Fonts: the layout's Font elements. Font(-1) and unknown ids give the
    // default font (the one marked default, else the first, else a built-in).
    const SkinFont& Font(int id) const;
    bool HasFont(int id) const;

    // Null when absent.
    CControl* FindControl(const std::wstring& name) const;
    // The topmost visible control with mouse enabled at a client point
    // (containers included); null when none.
    CControl* FindControlAt(UiPoint point) const;
    UiRect GetCaptionRect() const { return window_.caption; }

    // Places every control for a client size (the window's current size).
    void DoLayout(UiSize client);
    UiSize GetClientSize() const { return client_; }

    // Timers bound to a control. Each expiry arrives as a "timer" notification
    // whose sender is the control and whose wParam is the id, visible or not.
    // They need the window handle (SetWindow) to run.
    bool SetTimer(CControl* control, UINT id, unsigned ms);
    bool KillTimer(CControl* control, UINT id);
    void KillTimers(CControl* control);
    // The window passes every WM_TIMER here first; true when it was a control's.
    bool OnTimerMessage(WPARAM timerId);

    // Text size in pixels in a font id (single line; the layout's font, else the default).
    UiSize MeasureText(const std::wstring& text, int fontId) const;

    void AddNotifier(INotifyListener* listener);
    void RemoveNotifier(INotifyListener* listener);
    // Delivers a notification to every listener, now.
    void SendNotify(CControl* sender, const std::wstring& type, WPARAM wParam = 0, LPARAM lParam = 0);

    // A new handle (or none) ends the control timers of the old one.
    void SetWindow(HWND hwnd);
    HWND GetWindow() const { return hwnd_; }
    void SetHost(IControlHost* host) { host_ = host; }
    IControlHost* GetHost() const { return host_; }

    // Called by controls: the control changed (re-lays out for geometry).
    void OnControlChanged(CControl& control, ControlChange change);
    void OnControlRemoved(CControl& control);

private:
    // Deletes the tree (each control's timers go with it).
    void ClearTree();
    static UiRect FloatRect(const CControl& control, const UiRect& parent);
    // Sets the rectangle of control and places its children; moved collects the controls whose rectangle changed.
    void Place(CControl& control, const UiRect& rect, std::vector<CControl*>& moved);

    WindowAttributes window_;
    std::vector<SkinFont> fonts_;
    std::unique_ptr<CControl> root_;
    UiSize client_;
    HWND hwnd_ = 0;
    IControlHost* host_ = nullptr;
    std::vector<INotifyListener*> listeners_;
    // Cleared when this manager is destroyed; notifications hold a copy.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    struct TimerBinding {
        CControl* control = nullptr;
        UINT id = 0;
    };
    std::map<WPARAM, TimerBinding> timers_; // window timer id -> binding
    WPARAM nextTimerId_ = 0;
};
