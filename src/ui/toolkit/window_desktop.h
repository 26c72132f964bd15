// What a skinned window asks the desktop about itself beyond its own drawing:
// whether it has the keyboard focus, and the direction in which its texts and
// text fields run.
#pragma once

class CWindowBase;

class CWindowDesktop {
public:
    // The window is the active top-level (it has the keyboard focus).
    static bool IsActive(const CWindowBase& window);
    // Right to left: text fields and lists start at the right and the window's
    // widgets take the direction, as do windows built later.
    static void SetTextDirection(CWindowBase& window, bool rightToLeft);
    // The direction the window's widgets have (false without widgets).
    static bool IsRightToLeft(const CWindowBase& window);
};
