// The download page's progress: the bar, the percentage label, the remaining
// time, the taskbar button's progress and the notification icon's tip, from
// one tick of the install run.
#pragma once

#include <string>

#include "install/install_observer.h"

class IMainWindowView;

class CProgressDisplay {
public:
    static constexpr std::size_t kRemainingTextMax = 127;
    static constexpr std::size_t kTrayTipMax = 127;

    explicit CProgressDisplay(IMainWindowView& view) : view_(view) {}

    // On the window's thread. A tick before the downloads started, or after the
    // run failed, shows nothing.
    void Show(const ProgressView& progress);

    // "42%".
    static std::wstring PercentText(int percent);
    // The remaining-time text: format (a language text) filled with 0, minutes
    // and seconds.
    static std::wstring RemainingText(const std::wstring& format, int remainingSeconds);
    // The icon's tip: format filled with the product name, the progress and "%".
    static std::wstring TrayTip(const std::wstring& format, const std::wstring& productName, int shown);

private:
    IMainWindowView& view_;
};
