// First form of the main window: message handling without any drawing.
#include "app/startup_window.h"

#include "app/installer_event_text.h"
#include "common/simple_log.h"
#include "common/window_probes.h"
#include "platform/message_loop.h"
#include "platform/text_convert.h"
#include "platform/window_manager.h"
#include "ui/main_window/main_window_messages.h"

// Runs only when Create succeeded and Close has not yet run, because Close resets hwnd_ to 0 after
// destroying the handle.
CStartupWindow::~CStartupWindow() {
    if (hwnd_ != 0) {
        CWindowManager::Instance().DestroyWindowHandle(hwnd_);
    }
}

HWND CStartupWindow::Create(const std::wstring& title) {
    hwnd_ = CWindowManager::Instance().CreateWindowHandle(kMainWindowClass, title, this);
    if (hwnd_ != 0) {
        // What product installers and a second instance send; nothing else comes from outside.
        CWindowManager::Instance().AcceptFromOtherProcesses(
            hwnd_, {WM_INSTALL_PROGRESS, WM_COPYDATA, WM_CLOSE, WM_EXIT_INSTALLER, WM_PLATFORM_ACTIVATE});
    }
    return hwnd_;
}

// Resetting hwnd_ to 0 makes a second request a no-op, such as WM_CLOSE followed by
// WM_EXIT_INSTALLER, so the handle is destroyed once and the quit message that ends the thread's
// message loop is posted once.
void CStartupWindow::Close() {
    if (hwnd_ != 0) {
        CWindowManager::Instance().DestroyWindowHandle(hwnd_);
        hwnd_ = 0;
        PostQuitMessage(0);
    }
}

LRESULT CStartupWindow::HandleMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PLATFORM_ACTIVATE:
        Log(3, "[INFO] ZelWnd activate request.");
        return 1;
    case WM_INSTALL_PROGRESS:
        Log(3, "[INFO] receive install progress = %d.", static_cast<int>(wParam));
        // wParam is unsigned, so only 0 to 100 are kept; a value of 150 is logged but leaves the
        // last stored percent unchanged.
        if (wParam <= 100) {
            installerPercent_ = static_cast<int>(wParam);
        }
        return 1;
    case WM_COPYDATA: {
        const std::optional<std::wstring> text = ReadInstallerEventText(lParam);
        // Answers 1 only when the copied data could be read as installer event text, and 0
        // otherwise.
        if (!text) {
            return 0;
        }
        return 1;
    }
    case WM_CLOSE:
    case WM_EXIT_INSTALLER:
        Log(3, "[INFO] ZelWnd close, message=[0x%x].", message);
        Close();
        return 0;
    default:
        return 0;
    }
}
