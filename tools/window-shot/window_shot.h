// The windows of an X display as the end-to-end tests see them: the mapped
// top-level windows with their owner's process id, rectangle and title, and
// the pixels the display shows in a window's rectangle.
#pragma once

#include <X11/Xlib.h>

#include <string>
#include <vector>

struct ShotWindow {
    unsigned long id = 0; // the X window id
    long pid = -1;        // _NET_WM_PID; -1 when the window does not say
    int x = 0;            // the rectangle on the screen
    int y = 0;
    int width = 0;
    int height = 0;
    std::string title; // _NET_WM_NAME, else WM_NAME
};

class CWindowShot {
public:
    // Opens displayName (the DISPLAY variable when empty); Ok() tells whether it worked.
    explicit CWindowShot(const std::string& displayName);
    ~CWindowShot();
    CWindowShot(const CWindowShot&) = delete;
    CWindowShot& operator=(const CWindowShot&) = delete;

    bool Ok() const { return display_ != nullptr; }

    // The mapped windows that are children of the root (the top-level windows
    // without a window manager), bottom to top; only pid's when pid >= 0.
    std::vector<ShotWindow> List(long pid) const;
    // The screen's pixels in the window's rectangle (clipped to the screen) as
    // a PNG file; false with error when the window is unknown or the file cannot be written.
    bool Grab(unsigned long id, const std::string& pngPath, std::string& error) const;

    // Asks the window to close as a window manager does for Alt+F4 or its close
    // button: a WM_DELETE_WINDOW client message. False when the window is unknown.
    bool RequestClose(unsigned long id) const;

private:
    bool Describe(Window window, ShotWindow& out) const;

    Display* display_ = nullptr;
};
