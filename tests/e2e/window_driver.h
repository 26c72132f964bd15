// Drives real windows on an X display for the end-to-end tests: finds a
// process's windows (window-shot list), grabs their pixels (window-shot grab),
// clicks, scrolls, types and presses keys (xdotool), and asks a window to close
// as a window manager would.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/rgba_image.h"

struct XWindow {
    unsigned long id = 0;
    long pid = -1;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    std::string title;
};

class CWindowDriver {
public:
    CWindowDriver(std::string display, std::string windowShot, std::string scratchFolder);

    // Runs a program found on the search path with DISPLAY set; its standard
    // output in output (when given). The exit code; -1 when it could not run.
    int Run(const std::vector<std::string>& argv, std::string* output = nullptr) const;

    // The mapped top-level windows of a process, bottom to top.
    std::vector<XWindow> Windows(long pid) const;
    // Polls until a window of pid satisfies which; nothing after timeoutMs.
    std::optional<XWindow> WaitFor(long pid, const std::function<bool(const XWindow&)>& which, int timeoutMs) const;
    // The window as it is now (position and size may have changed); nothing when it is not mapped.
    std::optional<XWindow> Current(const XWindow& window) const;
    // Polls until the window is no longer mapped.
    bool WaitUnmapped(const XWindow& window, int timeoutMs) const;

    // The display's pixels in the window's current rectangle; empty when it is not mapped.
    CRgbaImage Grab(const XWindow& window) const;

    // Input at a point of the window (its top-left is 0,0).
    bool Click(const XWindow& window, int x, int y) const;
    bool Scroll(const XWindow& window, int x, int y, bool down) const;
    bool Type(const std::string& text) const;
    bool Key(const std::string& keys) const;
    // The pointer to the screen's bottom-right corner, away from every window
    // (no hover state in screenshots).
    bool ParkPointer() const;
    // WM_DELETE_WINDOW, what a window manager sends for Alt+F4.
    bool RequestClose(const XWindow& window) const;

    const std::string& Display() const { return display_; }

private:
    std::string display_;
    std::string windowShot_;
    std::string scratch_;
    mutable int grabs_ = 0;
};
