// One progress tick on the download page's controls, the taskbar and the tray
// tip; and the language texts' conversions filled without printf.
#include "ui/main_window/progress_display.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

#include "platform/text_convert.h"
#include "tests/ui/main_window/scripted_view.h"
#include "ui/main_window/text_template.h"
#include "ui/toolkit/progress.h"

namespace {

std::wstring Folder() {
    const std::string folder = std::string(std::getenv("ZEL_ROOT")) + "/progress/";
    std::filesystem::create_directories(folder);
    return Utf8ToWide(folder);
}

ProgressView Tick(InstallPhase phase, int percent, int shown, int remaining, const char* key) {
    ProgressView view;
    view.phase = phase;
    view.percent = percent;
    view.shown = shown;
    view.displayed = shown;
    view.remainingSeconds = remaining;
    view.remainingTextKey = key;
    return view;
}

TEST(ProgressDisplay, TickFillsBarLabelsTaskbarAndTray) {
    CScriptedView view(Folder());
    view.texts[L"new_install_time_tip"] = L"Installing, time remaining %02d:%02d:%02d";
    view.texts[L"new_download_time_tip"] = L"Downloading, time remaining %02d:%02d:%02d";
    view.texts[L"TrayIconTip2"] = L"Installing %s: %d%s done";
    CProgressDisplay display(view);
    auto* bar = static_cast<CProgress*>(view.Find(L"progress_download"));
    CControl* value = view.Find(L"lbl_progress_value");
    CControl* tip = view.Find(L"lbl_progress_tip");
    CControl* wait = view.Find(L"lbl_wait_for_time_tip");

    struct Case {
        const char* what;
        ProgressView tick;
        int bar;
        const wchar_t* value;
        const wchar_t* tip;
        int taskbar;
        const wchar_t* tray;
    };
    const Case cases[] = {
        // The installer's 55 at a display of 92 shows 95 on the bar and the label;
        // the taskbar and the tray keep the shown progress.
        {"installer percentage", Tick(InstallPhase::Installing, 95, 92, 150, "new_install_time_tip"), 95, L"95%",
         L"Installing, time remaining 00:02:30", 92, L"Installing Flow Writer: 92% done"},
        {"first tick", Tick(InstallPhase::Downloading, 1, 1, 297, "new_download_time_tip"), 1, L"1%",
         L"Downloading, time remaining 00:04:57", 1, L"Installing Flow Writer: 1% done"},
        {"no time left", Tick(InstallPhase::Installing, 100, 100, 0, "new_install_time_tip"), 100, L"100%",
         L"Installing, time remaining 00:00:00", 100, L"Installing Flow Writer: 100% done"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        wait->SetVisible(true);
        display.Show(c.tick);
        EXPECT_EQ(bar->GetValue(), c.bar);
        EXPECT_EQ(value->GetText(), c.value);
        EXPECT_EQ(tip->GetText(), c.tip);
        EXPECT_FALSE(wait->IsVisible());
        EXPECT_TRUE(view.taskbarNormal);
        EXPECT_EQ(view.taskbarValue, c.taskbar);
        EXPECT_EQ(view.trayTip, c.tray);
    }

    // Before the downloads start, and after a failure, a tick changes nothing.
    for (const InstallPhase phase : {InstallPhase::Preparing, InstallPhase::Failed}) {
        display.Show(Tick(phase, 0, 0, 0, ""));
        EXPECT_EQ(bar->GetValue(), 100);
        EXPECT_EQ(value->GetText(), L"100%");
        EXPECT_EQ(view.taskbarValue, 100);
    }
}

TEST(ProgressDisplay, LongTextsAreCut) {
    const std::wstring longFormat = std::wstring(300, L'x') + L"%02d:%02d:%02d";
    EXPECT_EQ(CProgressDisplay::RemainingText(longFormat, 75).size(), CProgressDisplay::kRemainingTextMax);
    const std::wstring longName(400, L'n');
    EXPECT_EQ(CProgressDisplay::TrayTip(L"%s %d%s", longName, 5).size(), CProgressDisplay::kTrayTipMax);
    EXPECT_EQ(CProgressDisplay::RemainingText(L"%02d:%02d:%02d", -5), L"00:00:00");
}

TEST(TextTemplate, ConversionsAreFilledSafely) {
    struct Case {
        const wchar_t* format;
        std::wstring expected;
    };
    // Values: a text, a number, a text (a value is never read as a format).
    const Case cases[] = {
        {L"%s is running", L"Writer is running"},
        {L"%s: %d%s done", L"Writer: 42% done"},
        {L"%ls has %lu", L"Writer has 42"},
        {L"%d is running", L"Writer is running"}, // a text for %d is shown as text
        {L"%s %s %s %s", L"Writer 42 % "},        // a number for %s as text; nothing for a fourth
        {L"100%% of %s", L"100% of Writer"},
        {L"[%10s]", L"[    Writer]"},
        {L"[%-8s]", L"[Writer  ]"},
        {L"%n%n", L"Writer42"}, // no conversion ever writes
        {L"%!", L"%!"},
        {L"%s%s%s", L"Writer42%"},
        {L"ends with %", L"ends with %"},
        {L"%99999999999s", std::wstring(58, L' ') + L"Writer"}, // widths are capped at 64
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CTextTemplate::Fill(c.format, {L"Writer", 42, L"%"}, 200), c.expected) << WideToUtf8(c.format);
    }
    // Numbers with flags and widths, negative ones too.
    EXPECT_EQ(CTextTemplate::Fill(L"%02d:%02d:%02d", {0, 2, 30}, 127), L"00:02:30");
    EXPECT_EQ(CTextTemplate::Fill(L"[%5d][%-4d][%03d]", {-42, 7, -5}, 127), L"[  -42][7   ][-05]");
    EXPECT_EQ(CTextTemplate::Fill(L"%s", {std::wstring(10, L'a')}, 4), L"aaaa");
}

} // namespace
