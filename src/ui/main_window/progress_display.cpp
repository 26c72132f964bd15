// Progress tick -> controls, taskbar and tray tip.
#include "ui/main_window/progress_display.h"

#include "install/zel_mgr.h"
#include "platform/text_convert.h"
#include "ui/main_window/main_window_view.h"
#include "ui/main_window/text_template.h"
#include "ui/toolkit/control.h"
#include "ui/toolkit/progress.h"

std::wstring CProgressDisplay::PercentText(int percent) {
    return std::to_wstring(percent) + L"%";
}

std::wstring CProgressDisplay::RemainingText(const std::wstring& format, int remainingSeconds) {
    // A negative estimate counts as zero. The hours slot is always 0: 125 seconds fill as 0, 2, 5,
    // so "%02d:%02d:%02d" gives "00:02:05".
    const int seconds = remainingSeconds < 0 ? 0 : remainingSeconds;
    return CTextTemplate::Fill(format, {0, seconds / 60, seconds % 60}, kRemainingTextMax);
}

std::wstring CProgressDisplay::TrayTip(const std::wstring& format, const std::wstring& productName, int shown) {
    // The percent sign is passed as a text value, so a format such as "%s %d%s" gives the name,
    // the number and "%".
    return CTextTemplate::Fill(format, {productName, shown, L"%"}, kTrayTipMax);
}

void CProgressDisplay::Show(const ProgressView& progress) {
    // These ticks return before anything is touched, the taskbar and the tray tip included.
    if (progress.phase == InstallPhase::Preparing || progress.phase == InstallPhase::Failed) {
        return;
    }
    if (auto* bar = dynamic_cast<CProgress*>(view_.Find(L"progress_download"))) {
        bar->SetValue(progress.percent);
    }
    if (CControl* label = view_.Find(L"lbl_progress_value")) {
        label->SetText(PercentText(progress.percent));
    }
    // On the finished tick the bar and percentage still update, but the wait label and
    // remaining-time tip keep their last state.
    if (progress.phase != InstallPhase::Finished) {
        if (CControl* wait = view_.Find(L"lbl_wait_for_time_tip")) {
            wait->SetVisible(false);
        }
        if (CControl* tip = view_.Find(L"lbl_progress_tip")) {
            // The key arrives as UTF-8; when the table lacks it, Text returns the key itself,
            // which then serves as the format.
            const std::wstring format = view_.Text(Utf8ToWide(progress.remainingTextKey));
            tip->SetText(RemainingText(format, progress.remainingSeconds));
        }
    }
    // The taskbar and the tray tip follow shown, while the bar and the label above use percent.
    view_.SetTaskbarProgress(true, progress.shown);
    view_.UpdateTrayTip(TrayTip(view_.Text(L"TrayIconTip2"), view_.Manager().Product().ProductName, progress.shown));
}
