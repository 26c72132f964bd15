// The top-level frame on the display: the shadow margin only where a
// compositing manager shows it, and the first frame painted on the screen.
#include "ui/toolkit/window_frame.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "tests/ui/toolkit/widget_test_support.h"

namespace {

class WindowFrameTest : public WidgetTest {};

UiSize ToplevelSize(CTestWindow& window) {
    GdkWindow* gdk = gtk_widget_get_window(Toplevel(window));
    return gdk ? UiSize{gdk_window_get_width(gdk), gdk_window_get_height(gdk)} : UiSize{};
}

void CountDraws(GtkWidget*, cairo_t*, gpointer count) {
    ++*static_cast<int*>(count);
}

// controls.xml: a 300 x 220 client on #F0F0F0 with an 8-pixel shadow margin
// (size 6, offset 2).
TEST_F(WindowFrameTest, WithoutACompositorTheClientTakesTheWholeWindow) {
    if (gdk_screen_is_composited(gdk_screen_get_default())) {
        GTEST_SKIP() << "this display has a compositing manager";
    }
    CTestWindow window(L"controls.xml");
    ASSERT_NE(window.Create(0, L"plain screen", 0, 0, 40, 40), 0u);
    ShowAndSettle(window);
    ASSERT_TRUE(PumpUntil([&] { return window.firstFrames > 0; }));
    EXPECT_EQ(ToplevelSize(window), (UiSize{300, 220}));
    UiPoint origin;
    gdk_window_get_origin(gtk_widget_get_window(Toplevel(window)), &origin.x, &origin.y);
    EXPECT_EQ(window.GetClientOrigin(), origin);
    // Where a see-through shadow would show black, the skin's background shows.
    const Pixels shot = Screenshot(window);
    ASSERT_GT(shot.width, 0);
    const UiPoint corners[] = {{0, 0}, {shot.width - 1, 0}, {0, shot.height - 1}, {shot.width - 1, shot.height - 1}};
    for (const UiPoint& corner : corners) {
        EXPECT_TRUE(shot.Near(corner.x, corner.y, 0xF0F0F0, 8))
            << "corner " << corner.x << "," << corner.y << " is #" << std::hex << shot.At(corner.x, corner.y);
    }

    // Off-screen renders are composed by us: they keep the shadow.
    CTestWindow offscreen(L"controls.xml");
    ASSERT_NE(offscreen.CreateOffscreen(L"render"), 0u);
    const Pixels render = Pixels::FromPng(offscreen.RenderPng(true));
    EXPECT_EQ(render.width, 316);
    EXPECT_EQ(render.height, 236);
    EXPECT_GT(render.Alpha(150, 230), 0) << "the shadow under the client area";
    EXPECT_LT(render.Alpha(150, 230), 255);
}

TEST_F(WindowFrameTest, TheShadowMarginFollowsTheCompositingManager) {
    const ScopedComposited plain(false);
    CTestWindow window(L"controls.xml");
    ASSERT_NE(window.Create(0, L"compositing", 0, 0, 40, 40), 0u);
    ShowAndSettle(window);
    EXPECT_EQ(ToplevelSize(window), (UiSize{300, 220}));
    GdkScreen* screen = gtk_widget_get_screen(Toplevel(window));

    // A compositing manager starts: the shadow margin appears around the client.
    CWindowFrame::AssumeComposited(true);
    g_signal_emit_by_name(screen, "composited-changed");
    EXPECT_TRUE(PumpUntil([&] {
        return ToplevelSize(window) == UiSize{316, 236};
    })) << ToplevelSize(window).cx
        << "x" << ToplevelSize(window).cy;
    UiPoint origin;
    gdk_window_get_origin(gtk_widget_get_window(Toplevel(window)), &origin.x, &origin.y);
    EXPECT_EQ(window.GetClientOrigin(), (UiPoint{origin.x + 8, origin.y + 8}));
    const Pixels shadowed = Pixels::FromPng(window.RenderPng(true));
    ASSERT_EQ(shadowed.width, 316);
    EXPECT_GT(shadowed.Alpha(150, 230), 0);
    EXPECT_TRUE(shadowed.Near(8, 8, 0xF0F0F0, 8)) << "the client area starts where the margin ends";

    // ... and stops: the client takes the whole window again.
    CWindowFrame::AssumeComposited(false);
    g_signal_emit_by_name(screen, "composited-changed");
    EXPECT_TRUE(PumpUntil([&] {
        return ToplevelSize(window) == UiSize{300, 220};
    })) << ToplevelSize(window).cx
        << "x" << ToplevelSize(window).cy;
    const Pixels plainRender = Pixels::FromPng(window.RenderPng(true));
    EXPECT_EQ(plainRender.width, 300);
    EXPECT_TRUE(plainRender.Near(0, 0, 0xF0F0F0, 8));
}

TEST_F(WindowFrameTest, FirstFrameIsReportedOnceAndOnlyForAWindowOnTheScreen) {
    CTestWindow window(L"controls.xml");
    ASSERT_NE(window.Create(0, L"first frame", 0, 0, 40, 40), 0u);
    CWindowBase::FlushPendingDrawing();
    EXPECT_EQ(window.firstFrames, 0) << "not shown yet";
    ShowAndSettle(window);
    ASSERT_TRUE(PumpUntil([&] { return window.firstFrames > 0; })) << "no first frame";

    // Later frames, a resize and showing the window again are not first frames.
    int draws = 0;
    g_signal_connect_after(Toplevel(window), "draw", G_CALLBACK(&CountDraws), &draws);
    window.ResizeClient(320, 240);
    ASSERT_TRUE(PumpUntil([&] { return draws > 0; }));
    window.ShowWindow(false);
    CWindowBase::FlushPendingDrawing();
    draws = 0;
    ShowAndSettle(window);
    ASSERT_TRUE(PumpUntil([&] { return draws > 0; }));
    CWindowBase::FlushPendingDrawing();
    EXPECT_EQ(window.firstFrames, 1);
    g_signal_handlers_disconnect_by_data(Toplevel(window), &draws);

    CTestWindow offscreen(L"controls.xml");
    ASSERT_NE(offscreen.CreateOffscreen(L"render"), 0u);
    EXPECT_FALSE(offscreen.RenderPng().empty());
    CWindowBase::FlushPendingDrawing();
    EXPECT_EQ(offscreen.firstFrames, 0);
}

} // namespace
