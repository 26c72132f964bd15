// Activation of a running instance through its window.
#include "common/window_probes.h"

#include "common/simple_log.h"
#include "platform/window_manager.h"

// Looks up a window by the installer's main window class and the given title, then posts it
// WM_PLATFORM_ACTIVATE; returns false when none is found, otherwise whether posting succeeded, not
// whether the window actually activated.
bool ActivatePreviousInstance(const std::wstring& title) {
    const HWND hwnd = FindWindow(kMainWindowClass, title);
    if (hwnd == 0) {
        return false;
    }
    const bool sent = PostMessage(hwnd, WM_PLATFORM_ACTIVATE, 0, 0);
    Log(3, "[INFO] ActivatePreviousInstance, hwnd=[%llx], sent=[%d]", static_cast<unsigned long long>(hwnd),
        sent ? 1 : 0);
    return sent;
}
