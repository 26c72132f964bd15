// Real input under the X server: xdotool moves the pointer, clicks and types,
// and the window's controls report it as a user's actions would be.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "platform/child_process.h"
#include "platform/environment_setting.h"
#include "tests/ui/toolkit/widget_test_support.h"
#include "ui/toolkit/edit.h"
#include "ui/toolkit/widget_host.h"

namespace {

// The display cookie as the test started with it. As root the toolkit reads its
// own copy of the cookie and removes it once the display is open, so xdotool
// gets the original file.
const std::string& StartAuthority() {
    static const std::string authority = [] {
        std::string value;
        GetEnvironmentSetting("XAUTHORITY", value);
        return value;
    }();
    return authority;
}
const std::string& g_startAuthority = StartAuthority();

class RealInputTest : public WidgetTest {
protected:
    // Runs xdotool with args; false when it could not be started.
    bool Xdotool(const std::vector<std::string>& args) {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        ChildOptions options;
        // A child gets none of our variables unless given: xdotool needs the display.
        ChildEnv display{{"DISPLAY", gdk_display_get_name(gdk_display_get_default())}};
        if (!StartAuthority().empty()) {
            display["XAUTHORITY"] = StartAuthority();
        }
        options.env = ChildEnvironment(display);
        options.searchPath = true;
        options.quiet = true;
        CChildProcess child;
        if (!child.Launch(argv, options)) {
            return false;
        }
        const auto code = child.Wait();
        EXPECT_EQ(code.value_or(-1), 0) << "xdotool " << args.front();
        return true;
    }

    // Opens the window on the screen (x, y: its top-left, shadow included) and
    // waits until it can take input.
    void Open(CTestWindow& window, int x = 80, int y = 60) {
        ASSERT_NE(window.Create(0, L"real input", 0x80B, 0, x, y), 0u);
        window.ShowWindow(true, true);
        GtkWidget* toplevel = gtk_widget_get_toplevel(window.WidgetHost()->WidgetOf(*window.PaintManager().GetRoot()));
        ASSERT_TRUE(PumpUntil([&] {
            GdkWindow* gdk = gtk_widget_get_window(toplevel);
            return gdk && gdk_window_is_viewable(gdk);
        }));
        CWindowBase::FlushPendingDrawing();
    }

    // The screen point at the centre of a control.
    std::vector<std::string> CentreOf(CTestWindow& window, const wchar_t* name) {
        const UiRect rect = window.PaintManager().FindControl(name)->GetPos();
        const UiPoint origin = window.GetClientOrigin();
        return {std::to_string(origin.x + (rect.left + rect.right) / 2),
                std::to_string(origin.y + (rect.top + rect.bottom) / 2)};
    }

    void SkipWithoutXdotool() {
        if (!Xdotool({"getmouselocation"})) {
            GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
        }
    }
};

TEST_F(RealInputTest, ClickingAButtonSendsClick) {
    SkipWithoutXdotool();
    CTestWindow window(L"controls.xml");
    Open(window);
    const auto at = CentreOf(window, L"btn_go");
    ASSERT_TRUE(Xdotool({"mousemove", at[0], at[1], "click", "1"}));
    ASSERT_TRUE(PumpUntil([&] { return window.CountNotifications(L"click:btn_go") > 0; }))
        << "no click from a real pointer click";
    EXPECT_EQ(window.CountNotifications(L"click:btn_go"), 1);
    EXPECT_EQ(window.CountNotifications(L"click:btn_help"), 0);

    // A click on a label or the background reaches no button.
    const auto background = CentreOf(window, L"lbl_ticker");
    ASSERT_TRUE(Xdotool({"mousemove", background[0], background[1], "click", "1"}));
    const auto check = CentreOf(window, L"chk_agree");
    ASSERT_TRUE(Xdotool({"mousemove", check[0], check[1], "click", "1"}));
    ASSERT_TRUE(PumpUntil([&] { return window.CountNotifications(L"click:chk_agree") > 0; }));
    EXPECT_EQ(window.CountNotifications(L"click:btn_go"), 1);
}

TEST_F(RealInputTest, PressingTheCaptionBandMovesTheWindow) {
    SkipWithoutXdotool();
    CTestWindow window(L"controls.xml");
    Open(window);
    // A press in the caption band (the top 16 pixels), away from every control.
    const UiPoint before = window.GetClientOrigin();
    const std::string x = std::to_string(before.x + 250), y = std::to_string(before.y + 8);
    const std::string x2 = std::to_string(before.x + 250 + 60), y2 = std::to_string(before.y + 8 + 40);
    ASSERT_TRUE(Xdotool({"mousemove", x, y, "mousedown", "1"}));
    CWindowBase::FlushPendingDrawing();
    ASSERT_TRUE(Xdotool({"mousemove", x2, y2}));
    CWindowBase::FlushPendingDrawing();
    ASSERT_TRUE(Xdotool({"mouseup", "1"}));
    EXPECT_TRUE(PumpUntil([&] {
        const UiPoint now = window.GetClientOrigin();
        return now.x == before.x + 60 && now.y == before.y + 40;
    })) << "the window did not follow the caption drag";

    // Below the band the same gesture moves nothing.
    const UiPoint settled = window.GetClientOrigin();
    const std::string x3 = std::to_string(settled.x + 250), y3 = std::to_string(settled.y + 150);
    const std::string x4 = std::to_string(settled.x + 250 + 30), y4 = std::to_string(settled.y + 150 + 30);
    ASSERT_TRUE(Xdotool({"mousemove", x3, y3, "mousedown", "1"}));
    CWindowBase::FlushPendingDrawing();
    ASSERT_TRUE(Xdotool({"mousemove", x4, y4, "mouseup", "1"}));
    ASSERT_TRUE(Xdotool({"mousemove", x3, y3, "click", "1"}));
    CWindowBase::FlushPendingDrawing();
    const UiPoint after = window.GetClientOrigin();
    EXPECT_EQ(after.x, settled.x);
    EXPECT_EQ(after.y, settled.y);
}

TEST_F(RealInputTest, ClicksOnTheShadowReachTheWindowBehind) {
    SkipWithoutXdotool();
    // The shadow margin exists on a composited screen only.
    const ScopedComposited composited(true);
    CTestWindow behind(L"controls.xml");
    Open(behind, 300, 300);
    const UiPoint below = behind.GetClientOrigin();
    // The front window's client area ends 30 pixels into btn_go (client
    // 20,20-120,50 of the window behind); its 8-pixel shadow margin covers the
    // rest of the button.
    CTestWindow front(L"controls.xml");
    Open(front, below.x - 8, below.y + 30 - 220 - 8);
    const UiPoint above = front.GetClientOrigin();
    ASSERT_EQ(above.y + 220, below.y + 30) << "the front window is not where it was put";

    const std::string x = std::to_string(below.x + 70), y = std::to_string(below.y + 34);
    ASSERT_TRUE(Xdotool({"mousemove", x, y, "click", "1"}));
    ASSERT_TRUE(PumpUntil([&] { return behind.CountNotifications(L"click:btn_go") > 0; }))
        << "the click on the shadow did not reach the button behind it";
    for (const std::wstring& seen : front.notifications) {
        EXPECT_NE(seen.rfind(L"click:", 0), 0u) << "the front window took " << WideToUtf8(seen);
    }
}

TEST_F(RealInputTest, TypingIntoAnEditSendsTextChanged) {
    SkipWithoutXdotool();
    CTestWindow window(L"controls.xml");
    Open(window);
    const auto at = CentreOf(window, L"edit_name");
    ASSERT_TRUE(Xdotool({"mousemove", at[0], at[1], "click", "1"}));
    ASSERT_TRUE(PumpUntil([&] { return window.CountNotifications(L"setfocus:edit_name") > 0; }))
        << "clicking the edit did not focus it";
    ASSERT_TRUE(Xdotool({"type", "--delay", "30", "hello"}));
    auto* edit = static_cast<CEdit*>(window.PaintManager().FindControl(L"edit_name"));
    ASSERT_TRUE(PumpUntil([&] { return edit->GetText() == L"hello"; }))
        << "the edit holds \"" << WideToUtf8(edit->GetText()) << "\"";
    EXPECT_EQ(window.CountNotifications(L"textchanged:edit_name"), 5) << "one per typed character";

    // Enter and Escape in the edit are swallowed: the window stays, nothing is clicked.
    ASSERT_TRUE(Xdotool({"key", "Return", "Escape"}));
    CWindowBase::FlushPendingDrawing();
    const auto button = CentreOf(window, L"btn_go");
    ASSERT_TRUE(Xdotool({"mousemove", button[0], button[1], "click", "1"}));
    ASSERT_TRUE(PumpUntil([&] { return window.CountNotifications(L"click:btn_go") > 0; }));
    EXPECT_TRUE(window.IsWindowVisible());
    EXPECT_EQ(window.CountNotifications(L"killfocus:edit_name"), 1) << "the clicked button took the focus";
}

TEST_F(RealInputTest, DisabledWindowTakesNoClickDragOrKey) {
    SkipWithoutXdotool();
    CTestWindow window(L"controls.xml");
    Open(window);
    window.EnableInput(false);
    EXPECT_FALSE(window.IsInputEnabled());
    const auto button = CentreOf(window, L"btn_go");
    ASSERT_TRUE(Xdotool({"mousemove", button[0], button[1], "click", "1"}));
    const auto edit = CentreOf(window, L"edit_name");
    ASSERT_TRUE(Xdotool({"mousemove", edit[0], edit[1], "click", "1"}));
    ASSERT_TRUE(Xdotool({"type", "--delay", "30", "xy"}));
    // A press in the caption band drags nothing.
    const UiPoint before = window.GetClientOrigin();
    const std::string x = std::to_string(before.x + 250), y = std::to_string(before.y + 8);
    ASSERT_TRUE(Xdotool({"mousemove", x, y, "mousedown", "1"}));
    CWindowBase::FlushPendingDrawing();
    ASSERT_TRUE(Xdotool({"mousemove", std::to_string(before.x + 300), std::to_string(before.y + 48), "mouseup", "1"}));
    CWindowBase::FlushPendingDrawing();
    // Enabled again, a click goes through; nothing from before it arrived.
    window.EnableInput(true);
    ASSERT_TRUE(Xdotool({"mousemove", button[0], button[1], "click", "1"}));
    ASSERT_TRUE(PumpUntil([&] { return window.CountNotifications(L"click:btn_go") > 0; }))
        << "no click once enabled again";
    EXPECT_EQ(window.CountNotifications(L"click:btn_go"), 1);
    EXPECT_EQ(window.CountNotifications(L"textchanged:edit_name"), 0);
    EXPECT_EQ(window.GetClientOrigin(), before);
}

TEST_F(RealInputTest, TheMainSkinTakesARealClickAndNamesItsButtons) {
    SkipWithoutXdotool();
    ASSERT_TRUE(CSkinArchive::SetCurrent(FindResource("ZIPRES", 133)));
    CTestWindow window(L"skin.xml");
    Open(window);
    EXPECT_EQ(window.PaintManager().GetClientSize(), (UiSize{600, 440}));
    for (const auto& [name, text] : {std::pair{L"btn_install", "Install Now"},
                                     {L"btn_privacy", "Privacy Policy"},
                                     {L"btn_settings", "Customize"},
                                     {L"btn_run", "Start Now"}}) {
        CControl* control = window.PaintManager().FindControl(name);
        ASSERT_NE(control, nullptr) << WideToUtf8(name);
        EXPECT_STREQ(atk_object_get_name(gtk_widget_get_accessible(window.WidgetHost()->WidgetOf(*control))), text);
    }

    // The install button starts disabled: a click on it is no click.
    const auto install = CentreOf(window, L"btn_install");
    ASSERT_TRUE(Xdotool({"mousemove", install[0], install[1], "click", "1"}));
    const auto settings = CentreOf(window, L"btn_settings");
    ASSERT_TRUE(Xdotool({"mousemove", settings[0], settings[1], "click", "1"}));
    ASSERT_TRUE(PumpUntil([&] { return window.CountNotifications(L"click:btn_settings") > 0; }));
    EXPECT_EQ(window.CountNotifications(L"click:btn_install"), 0);

    window.PaintManager().FindControl(L"btn_install")->SetEnabled(true);
    CWindowBase::FlushPendingDrawing();
    ASSERT_TRUE(Xdotool({"mousemove", install[0], install[1], "click", "1"}));
    ASSERT_TRUE(PumpUntil([&] { return window.CountNotifications(L"click:btn_install") > 0; }));
}

} // namespace
