// The notification-area texts: filling the language texts without printf, the
// balloon progress, and the lengths the desktop takes.
#include "ui/main_window/tray_presence.h"

#include <gtest/gtest.h>

#include "i18n/language_table.h"
#include "platform/text_convert.h"
#include "tests/ui/main_window/fake_tray_shell.h"

namespace {

TEST(TrayPresence, FillsConversionsInOrderAndNeverMoreThanItHas) {
    struct Case {
        std::wstring format;
        std::vector<std::wstring> args;
        std::wstring expected;
    };
    // Each case gives a format, its arguments and the expected text.
    const Case cases[] = {
        {L"Installing %s: %d%s done", {L"Writer", L"42", L"%"}, L"Installing Writer: 42% done"},
        {L"%s is ready", {L"Writer"}, L"Writer is ready"},
        {L"100%% %s", {L"sure"}, L"100% sure"},
        // More conversions than arguments, and ones printf would read memory for.
        {L"%s %s %n %x %p", {L"one"}, L"one    "},
        {L"trailing %", {}, L"trailing "},
    };
    // Conversions take the arguments in order, %% gives a single %, a conversion with no argument
    // left gives nothing, and a lone trailing % is dropped. For example, "%s %s %n %x %p" with
    // {"one"} keeps "one" and the four spaces between conversions, giving "one    ".
    for (const Case& c : cases) {
        EXPECT_EQ(CTrayPresence::Format(c.format, c.args), c.expected) << WideToUtf8(c.format);
    }
}

TEST(TrayPresence, BalloonProgressFollowsTheDisplayUpAndStaysAt90WhileHeld) {
    LanguageTable languages;
    ASSERT_TRUE(languages.LoadLangText("<Lang><item name=\"TrayIconTip1\">%s ready</item>"
                                       "<item name=\"TrayIconTip2\">%s at %d%s</item>"
                                       "<item name=\"TrayIconTip3\">%s done</item></Lang>",
                                       L""));
    // A tray with no shell: only the text methods are used here.
    CTrayPresence tray(nullptr);
    // The product name is filled into each template's %s.
    tray.SetTexts(languages, L"Writer");
    EXPECT_EQ(tray.BalloonText(MainPage::Before, 50, true), L"Writer ready");
    EXPECT_EQ(tray.BalloonText(MainPage::Finished, 50, true), L"Writer done");
    EXPECT_EQ(tray.BalloonText(MainPage::Download, 40, true), L"Writer at 40%");
    // The balloon value never goes down: 30 after 40 still shows 40.
    EXPECT_EQ(tray.BalloonText(MainPage::Download, 30, true), L"Writer at 40%") << "never goes down";
    EXPECT_EQ(tray.BalloonText(MainPage::Download, 95, true), L"Writer at 95%");
    // With the last argument false the value is capped at 90, so 95 shows as 90.
    EXPECT_EQ(tray.BalloonText(MainPage::Download, 95, false), L"Writer at 90%") << "held installation";
    // ProgressTip uses the given value as it stands, with no hold or cap.
    EXPECT_EQ(tray.ProgressTip(77), L"Writer at 77%");
}

TEST(TrayPresence, AddsOnceCutsTheTextsAndTellsARefusal) {
    auto record = std::make_shared<FakeTrayRecord>();
    // The shell writes everything into the shared record, so the test can read what the tray
    // passed on.
    CTrayPresence tray(std::make_unique<CFakeTrayShell>(record));
    tray.SetIcon({1, 2, 3});
    const std::wstring longText(300, L'x');
    const std::wstring longTitle(80, L't');
    ASSERT_TRUE(tray.Add(longText, longTitle));
    EXPECT_TRUE(tray.Shown());
    EXPECT_EQ(record->iconBytes, 3u);
    // The tip is cut to kTipMax characters.
    EXPECT_EQ(record->tip.size(), CTrayPresence::kTipMax);
    ASSERT_EQ(record->notifications.size(), 1u);
    // The title is cut to 62 characters and the text to 254; the fake shell joins them with "|".
    EXPECT_EQ(record->notifications[0], longTitle.substr(0, 62) + L"|" + longText.substr(0, 254));
    EXPECT_TRUE(tray.Add(L"again", L"title"));
    // The second Add reports success without calling the shell again, so the add count stays at 1.
    EXPECT_EQ(record->adds, 1) << "an icon that is shown is not added again";
    tray.UpdateTip(longText);
    EXPECT_EQ(record->tip.size(), CTrayPresence::kTipMax);
    tray.Remove();
    EXPECT_FALSE(tray.Shown());
    EXPECT_FALSE(record->shown);
    tray.UpdateTip(L"hidden");
    // After Remove, UpdateTip does not reach the shell.
    EXPECT_NE(record->tip, L"hidden") << "no tip change without the icon";

    // The shell now refuses the icon: Add fails, Shown stays false and no balloon is sent.
    record->accept = false;
    EXPECT_FALSE(tray.Add(L"refused", L"title"));
    EXPECT_FALSE(tray.Shown());
    EXPECT_EQ(record->notifications.size(), 1u) << "no balloon without the icon";

    // With no shell, Add cannot show anything and returns false.
    CTrayPresence none(nullptr);
    EXPECT_FALSE(none.Add(L"no desktop", L"title"));
}

// The run ends on the failed page while the tray is still taking the icon: the
// removal wins, so the window is not hidden behind an icon nobody asked for.
TEST(TrayPresence, ARemovalWhileTheIconIsBeingAddedCancelsTheAddition) {
    auto record = std::make_shared<FakeTrayRecord>();
    CTrayPresence tray(std::make_unique<CFakeTrayShell>(record));
    tray.SetIcon({1});
    // The callback runs inside the shell's add, so Remove comes while the addition is still in
    // progress.
    record->whileAdding = [&] { tray.Remove(); };
    EXPECT_FALSE(tray.Add(L"downloading", L"title"));
    EXPECT_FALSE(tray.Shown());
    EXPECT_FALSE(record->shown) << "the icon the tray took is removed again";
    EXPECT_TRUE(record->notifications.empty()) << "no balloon for a cancelled icon";

    record->whileAdding = nullptr;
    // Clearing the callback shows that the cancelled add left nothing that blocks a new one.
    EXPECT_TRUE(tray.Add(L"downloading", L"title")) << "a later addition works";
    EXPECT_TRUE(record->shown);
}

} // namespace
