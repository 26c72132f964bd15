// The notification-area icon on a real display: without a tray, with a tray
// that never takes it, and in a real tray (trayer) where xdotool clicks it;
// its menu chosen and dismissed from the keyboard; the tray going away.
#include "ui/toolkit/status_icon.h"

#include <gtest/gtest.h>
#include <tuple>

#include "platform/resource_table.h"
#include "tests/ui/toolkit/widget_test_support.h"
#include "tests/ui/toolkit/x_programs.h"

// Last: Xlib's macros (None, Bool...) would break the headers above.
#include <gdk/gdkx.h>

namespace {

constexpr UINT kTrayMessage = WM_USER + 0x3C0;
constexpr UINT kIconId = 101;
constexpr UINT kMenuId = 520;
constexpr UINT kMarker = WM_USER + 0x3C1;

using Posted = std::tuple<UINT, WPARAM, LPARAM>;

class StatusIconTest : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        ASSERT_FALSE(CStatusIcon::TrayAvailable()) << "another tray runs on the test display";
        window_ = std::make_unique<CTestWindow>(L"controls.xml");
        ASSERT_NE(window_->Create(0, L"tray owner", 0, 0, 80, 60), 0u);
        window_->custom = [this](UINT message, WPARAM wParam, LPARAM lParam) {
            posted_.emplace_back(message, wParam, lParam);
            return true;
        };
        png_ = FindResource("PNG", 108);
        ASSERT_FALSE(png_.empty());
    }
    void TearDown() override {
        StopTray();
        window_.reset();
        WidgetTest::TearDown();
    }

    // Starts a tray on the display and waits until it owns the tray selection.
    void StartTray() {
        std::vector<std::string> argv{"trayer",  "--edge",   "top", "--align",       "left", "--widthtype",
                                      "request", "--height", "32",  "--SetDockType", "false"};
        tray_ = std::make_unique<CChildProcess>();
        ASSERT_TRUE(tray_->Launch(argv, DisplayProgramOptions())) << "trayer is not installed (scripts/setup)";
        ASSERT_TRUE(PumpUntil([] { return CStatusIcon::TrayAvailable(); })) << "the tray did not start";
    }
    void StopTray() {
        if (tray_) {
            tray_->Kill();
            tray_.reset();
            PumpUntil([] { return !CStatusIcon::TrayAvailable(); });
        }
    }

    int Count(LPARAM event) const {
        int count = 0;
        for (const auto& [message, wParam, lParam] : posted_) {
            count += message == kTrayMessage && wParam == kIconId && lParam == event ? 1 : 0;
        }
        return count;
    }
    int Commands(WPARAM id) const {
        int count = 0;
        for (const auto& [message, wParam, lParam] : posted_) {
            count += message == WM_COMMAND && wParam == id && lParam == 0 ? 1 : 0;
        }
        return count;
    }
    // The centre of the shown icon on the screen.
    std::vector<std::string> IconCentre(CStatusIcon& icon) {
        UiRect area;
        EXPECT_TRUE(PumpUntil([&] { return icon.IconArea(area) && area.Width() > 0 && area.Height() > 0; }));
        return {std::to_string((area.left + area.right) / 2), std::to_string((area.top + area.bottom) / 2)};
    }

    std::unique_ptr<CTestWindow> window_;
    std::unique_ptr<CChildProcess> tray_;
    std::vector<Posted> posted_;
    std::span<const std::uint8_t> png_;
};

TEST_F(StatusIconTest, WithoutATrayNothingIsShownAndNothingWaits) {
    CStatusIcon icon(window_->GetHWND(), kTrayMessage, kIconId);
    EXPECT_FALSE(icon.Add(png_, L"tip"));
    EXPECT_FALSE(icon.IsShown());
    icon.SetTooltip(L"other"); // nothing shown: nothing to change
    icon.Remove();
    EXPECT_FALSE(icon.IsShown());
    UiRect area;
    EXPECT_FALSE(icon.IconArea(area));
}

TEST_F(StatusIconTest, ATrayThatNeverTakesTheIconEndsTheWaitAndTheLoopRunsMeanwhile) {
    // This process owns the tray selection and answers no dock request.
    GdkDisplay* display = gdk_display_get_default();
    Display* xdisplay = gdk_x11_display_get_xdisplay(display);
    const Window owner = XCreateSimpleWindow(xdisplay, DefaultRootWindow(xdisplay), 0, 0, 1, 1, 0, 0, 0);
    const Atom selection = gdk_x11_get_xatom_by_name_for_display(display, "_NET_SYSTEM_TRAY_S0");
    XSetSelectionOwner(xdisplay, selection, owner, CurrentTime);
    XSync(xdisplay, False);
    ASSERT_TRUE(CStatusIcon::TrayAvailable());

    CStatusIcon icon(window_->GetHWND(), kTrayMessage, kIconId);
    ASSERT_TRUE(window_->PostMessage(kMarker, 1, 2));
    EXPECT_FALSE(icon.Add(png_, L"tip"));
    EXPECT_FALSE(icon.IsShown());
    // The window's messages were handled during the wait.
    ASSERT_FALSE(posted_.empty());
    EXPECT_EQ(posted_[0], Posted(kMarker, 1, 2));

    XSetSelectionOwner(xdisplay, selection, None, CurrentTime);
    XDestroyWindow(xdisplay, owner);
    XSync(xdisplay, False);
}

TEST_F(StatusIconTest, ClicksOnTheIconInATrayReachTheWindow) {
    StartTray();
    CStatusIcon icon(window_->GetHWND(), kTrayMessage, kIconId);
    ASSERT_TRUE(icon.Add(png_, L"Downloading 5%"));
    EXPECT_TRUE(icon.IsShown());
    EXPECT_TRUE(icon.Add(png_, L"again")) << "shown already: true";
    icon.SetTooltip(L"Downloading 6%");
    const auto at = IconCentre(icon);

    ASSERT_TRUE(RunXdotool({"mousemove", at[0], at[1], "click", "1"}));
    ASSERT_TRUE(PumpUntil([&] { return Count(WM_LBUTTONUP) == 1; }));
    ASSERT_TRUE(RunXdotool({"click", "3"}));
    ASSERT_TRUE(PumpUntil([&] { return Count(WM_RBUTTONUP) == 1; }));
    ASSERT_TRUE(RunXdotool({"click", "--repeat", "2", "--delay", "80", "1"}));
    ASSERT_TRUE(PumpUntil([&] { return Count(WM_LBUTTONDBLCLK) == 1; }));
    ASSERT_TRUE(PumpUntil([&] { return Count(WM_LBUTTONUP) == 3; }));
    // Only the icon's events, each as a posted message with the icon's id.
    for (const auto& [message, wParam, lParam] : posted_) {
        EXPECT_EQ(message, kTrayMessage);
        EXPECT_EQ(wParam, kIconId);
    }

    // Removed, it is gone from the tray; added again, it is back.
    icon.Remove();
    EXPECT_FALSE(icon.IsShown());
    UiRect area;
    EXPECT_FALSE(icon.IconArea(area));
    ASSERT_TRUE(icon.Add(png_, L"back"));
    EXPECT_TRUE(icon.IsShown());
}

TEST_F(StatusIconTest, AnUnreadableImageStillShowsAnIcon) {
    StartTray();
    CStatusIcon icon(window_->GetHWND(), kTrayMessage, kIconId);
    const std::vector<std::uint8_t> garbage{'n', 'o', 't', ' ', 'p', 'n', 'g'};
    EXPECT_TRUE(icon.Add(garbage, L"tip"));
}

TEST_F(StatusIconTest, TheTrayGoingAwayBringsTheWindowBackLikeAClick) {
    StartTray();
    CStatusIcon icon(window_->GetHWND(), kTrayMessage, kIconId);
    ASSERT_TRUE(icon.Add(png_, L"tip"));
    ASSERT_EQ(Count(WM_LBUTTONUP), 0);
    tray_->Kill();
    tray_.reset();
    EXPECT_TRUE(PumpUntil([&] { return Count(WM_LBUTTONUP) == 1; })) << "the window was not told the icon is gone";
    // What the window then does: the icon is removed, the window shown. The
    // display's errors about the icon's lost window do not end the program.
    icon.Remove();
    ShowAndSettle(*window_);
    EXPECT_TRUE(window_->IsWindowVisible());
    // A new tray takes a new icon.
    StartTray();
    EXPECT_TRUE(icon.Add(png_, L"tip"));
}

TEST_F(StatusIconTest, TheMenuItemPostsItsCommandAndDismissingPostsNothing) {
    ShowAndSettle(*window_);
    CStatusIcon icon(window_->GetHWND(), kTrayMessage, kIconId);
    const UiPoint origin = window_->GetClientOrigin();
    icon.ShowMenu(origin.x + 40, origin.y + 40, kMenuId, L"Exit \u00e9");
    ASSERT_TRUE(PumpUntil([&] {
        GtkWidget* menu = icon.MenuWidget();
        GdkWindow* gdk = menu != nullptr ? gtk_widget_get_window(gtk_widget_get_toplevel(menu)) : nullptr;
        return gdk != nullptr && gdk_window_is_viewable(gdk);
    }));
    CWindowBase::FlushPendingDrawing();
    ASSERT_TRUE(RunXdotool({"key", "Escape"}));
    ASSERT_TRUE(PumpUntil([&] { return icon.MenuWidget() == nullptr; }));
    EXPECT_EQ(Commands(kMenuId), 0);

    icon.ShowMenu(origin.x + 40, origin.y + 40, kMenuId, L"Exit");
    ASSERT_TRUE(PumpUntil([&] {
        GtkWidget* menu = icon.MenuWidget();
        GdkWindow* gdk = menu != nullptr ? gtk_widget_get_window(gtk_widget_get_toplevel(menu)) : nullptr;
        return gdk != nullptr && gdk_window_is_viewable(gdk);
    }));
    // The menu opens where it was asked to.
    gint x = 0;
    gint y = 0;
    gdk_window_get_origin(gtk_widget_get_window(gtk_widget_get_toplevel(icon.MenuWidget())), &x, &y);
    EXPECT_EQ(x, origin.x + 40);
    EXPECT_EQ(y, origin.y + 40);
    CWindowBase::FlushPendingDrawing();
    ASSERT_TRUE(RunXdotool({"key", "Down", "Return"}));
    ASSERT_TRUE(PumpUntil([&] { return Commands(kMenuId) == 1; }));
    EXPECT_EQ(icon.MenuWidget(), nullptr);
}

} // namespace
