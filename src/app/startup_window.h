// The installer's main window in its first form: registered under class "ZEL"
// with the product name as title, hidden, reachable from other processes. It
// takes installer progress and events, answers activation requests and ends
// the run on close or WM_EXIT_INSTALLER.
#pragma once

#include <string>

#include "platform/message_types.h"

class CStartupWindow : public IWindowHandler {
public:
    ~CStartupWindow() override;

    // Registers the window on the calling thread's message loop; 0 on failure.
    HWND Create(const std::wstring& title);
    HWND Handle() const { return hwnd_; }
    int InstallerPercent() const { return installerPercent_; }

    LRESULT HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Close();

    HWND hwnd_ = 0;
    int installerPercent_ = 0;
};
