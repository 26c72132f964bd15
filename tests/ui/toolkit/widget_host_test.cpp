// The GTK widgets that stand for the controls: what they draw, off-screen and
// on the display.
#include "ui/toolkit/widget_host.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "tests/ui/toolkit/widget_test_support.h"
#include "tests/ui/toolkit/zip_builder.h"
#include "ui/toolkit/paint_manager.h"

namespace {

class WidgetHostTest : public WidgetTest {
protected:
    // Makes a skin of one layout file ("main.xml") the current skin.
    void UseLayout(const std::string& xml) {
        skin_ = BuildZip({{"main.xml", xml}});
        ASSERT_TRUE(CSkinArchive::SetCurrent(skin_));
    }
    std::vector<std::uint8_t> skin_;
};

// Light backgrounds (no ink) under and around a rich edit holding black text
// on white; the edit's border is light too, so ink inside it is its text.
std::string RichEditLayout(const std::string& rootAttributes, const std::string& before, const std::string& after) {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<Window size="240,140" bkcolor="#FFF0F0F0" showshadow="true" shadowsize="6" shadowposition="0,2">
  <Font id="0" name="Segoe UI" size="13" default="true" />
  <VerticalLayout name="root" )" +
           rootAttributes + ">" + before + R"(
    <RichEdit name="notes" float="true" pos="10,10,230,130" text="Dark words on white paper" textcolor="#FF000000"
              multiline="true" bkcolor="#FFFFFFFF" bordersize="1" bordercolor="#FFC0C0FF" textpadding="4,4,4,4" />)" +
           after + R"(
  </VerticalLayout>
</Window>)";
}

constexpr const char kFullLabel[] = R"(<Label name="back" float="true" pos="0,0,240,140" bkcolor="#FFFFE080" />)";

constexpr const char kSmallLabel[] = R"(<Label name="after" float="true" pos="0,0,8,8" bkcolor="#FFFFE080" />)";

bool IsWhite(std::uint32_t p) {
    return (p & 0xFFFFFF) == 0xFFFFFF;
}

// Whatever is laid out before a rich edit (the root's own colour, an opaque
// label under it), its text view draws on top, off-screen and on the display.
TEST_F(WidgetHostTest, RichEditDrawsOverWhatIsLaidOutBeforeIt) {
    const struct {
        const wchar_t* what;
        std::string root;
        std::string before;
        std::string after;
        const wchar_t* show = nullptr; // a control to show once the window is built
    } cases[] = {
        {L"root colour", R"(bkcolor="#FFE0F0FF")", "", ""},
        {L"opaque label before", "", kFullLabel, ""},
        {L"root colour and opaque label before", R"(bkcolor="#FFE0F0FF")", kFullLabel, ""},
        {L"nothing under it", "", "", ""},
        {L"opaque label before, a label after", "", kFullLabel, kSmallLabel},
        {L"root colour, a label after", R"(bkcolor="#FFE0F0FF")", "", kSmallLabel},
        {L"in a page shown later", "",
         R"(<Container name="page" float="true" pos="0,0,240,140" bkcolor="#FFE0F0FF" visible="false">)",
         "</Container>", L"page"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.what));
        UseLayout(RichEditLayout(c.root, c.before, c.after));
        const auto expectText = [](const Pixels& pixels, const UiRect& edit, const char* where) {
            ASSERT_GE(pixels.width, edit.right) << where;
            ASSERT_GE(pixels.height, edit.bottom) << where;
            const UiRect inside{edit.left + 2, edit.top + 2, edit.right - 2, edit.bottom - 2};
            EXPECT_GT(pixels.Count(inside, IsInk), 20) << "the text, " << where;
            EXPECT_GT(pixels.Count(inside, IsWhite), inside.Width() * inside.Height() / 2) << "the white, " << where;
        };
        {
            CTestWindow offscreen(L"main.xml");
            ASSERT_NE(offscreen.CreateOffscreen(c.what), 0u);
            if (c.show) {
                offscreen.PaintManager().FindControl(c.show)->SetVisible(true);
            }
            const UiRect edit = offscreen.PaintManager().FindControl(L"notes")->GetPos();
            expectText(Pixels::FromPng(offscreen.RenderPng()), edit, "off-screen");
        }
        CTestWindow window(L"main.xml");
        ASSERT_NE(window.Create(0, c.what, 0, 0), 0u);
        if (c.show) {
            window.PaintManager().FindControl(c.show)->SetVisible(true);
        }
        const UiRect edit = window.PaintManager().FindControl(L"notes")->GetPos();
        ShowAndSettle(window);
        ASSERT_TRUE(PumpUntil([&] { return window.firstFrames > 0; })) << "the display has the frame";
        expectText(Pixels::FromPng(window.RenderPng()), edit, "drawn from the shown window");
        expectText(Screenshot(window), edit, "on the display");
        window.Close();
    }
}

// The shipped main window's failure page: its report box lies over the
// full-size background picture laid out before it.
TEST_F(WidgetHostTest, ShippedFailurePageShowsItsReportBox) {
    ASSERT_TRUE(CSkinArchive::SetCurrent(FindResource("ZIPRES", 133)));
    for (const bool onScreen : {false, true}) {
        SCOPED_TRACE(onScreen ? "on the display" : "off-screen");
        std::optional<ScopedComposited> plain;
        if (onScreen) {
            plain.emplace(false); // no shadow margin: the client at the top-level's origin
        }
        CTestWindow window(L"skin.xml");
        ASSERT_NE(onScreen ? window.Create(0, L"failure page", 0, 0) : window.CreateOffscreen(L"failure page"), 0u);
        CPaintManager& pm = window.PaintManager();
        for (const auto& [name, visible] : {std::pair{L"lay_before", false}, {L"lay_failed", true}}) {
            CControl* control = pm.FindControl(name);
            ASSERT_NE(control, nullptr);
            control->SetVisible(visible);
        }
        CControl* remark = pm.FindControl(L"edit_remark");
        ASSERT_NE(remark, nullptr);
        remark->SetText(L"Dark words");
        const UiRect box = remark->GetPos();
        const UiRect inside{box.left + 2, box.top + 2, box.right - 2, box.bottom - 2};
        std::vector<Pixels> shots;
        if (onScreen) {
            ShowAndSettle(window);
            ASSERT_TRUE(PumpUntil([&] { return window.firstFrames > 0; })) << "the display has the frame";
            shots.push_back(Screenshot(window));
        }
        shots.push_back(Pixels::FromPng(window.RenderPng()));
        for (const Pixels& pixels : shots) {
            ASSERT_GE(pixels.width, box.right);
            ASSERT_GE(pixels.height, box.bottom);
            EXPECT_GT(pixels.Count(inside, IsInk), 20) << "the text";
            EXPECT_GT(pixels.Count(inside, IsWhite), inside.Width() * inside.Height() / 2) << "the box's white";
        }
        window.Close();
    }
}

// An empty rich edit shows its tipvalue in its colour until it has a text;
// an edit lays its text out by its align.
TEST_F(WidgetHostTest, RichEditPlaceholderAndEditAlignment) {
    UseLayout(R"(<?xml version="1.0" encoding="UTF-8"?>
<Window size="240,140" bkcolor="#FFF0F0F0">
  <Font id="0" name="Segoe UI" size="13" default="true" />
  <VerticalLayout name="root" bkcolor="#FFE0F0FF">
    <RichEdit name="notes" float="true" pos="10,10,230,90" text="" tipvalue="Describe it" tipvaluecolor="#FFFF0000"
              multiline="true" bkcolor="#FFFFFFFF" textpadding="4,4,4,4" />
    <Edit name="right" float="true" pos="10,100,230,130" text="abc" align="right" textcolor="#FF000000" bkcolor="#FFFFFFFF" />
  </VerticalLayout>
</Window>)");
    for (const bool onScreen : {false, true}) {
        SCOPED_TRACE(onScreen ? "on the display" : "off-screen");
        std::optional<ScopedComposited> plain;
        if (onScreen) {
            plain.emplace(false);
        }
        CTestWindow window(L"main.xml");
        ASSERT_NE(onScreen ? window.Create(0, L"placeholder", 0, 0) : window.CreateOffscreen(L"placeholder"), 0u);
        CControl* notes = window.PaintManager().FindControl(L"notes");
        const UiRect box = notes->GetPos();
        const UiRect edit = window.PaintManager().FindControl(L"right")->GetPos();
        if (onScreen) {
            ShowAndSettle(window);
            ASSERT_TRUE(PumpUntil([&] { return window.firstFrames > 0; }));
            // A focused rich edit hides its placeholder: the focus goes to the edit.
            gtk_widget_grab_focus(window.WidgetHost()->WidgetOf(*window.PaintManager().FindControl(L"right")));
        }
        const auto take = [&] {
            CWindowBase::FlushPendingDrawing();
            return onScreen ? Screenshot(window) : Pixels::FromPng(window.RenderPng());
        };
        // The display shows a change once the loop has drawn it: take shots
        // until the expected picture, then check it (off-screen, one render).
        const auto settle = [&](const std::function<bool(const Pixels&)>& expected) {
            Pixels pixels;
            PumpUntil(
                [&] {
                    pixels = take();
                    return expected(pixels);
                },
                onScreen ? 5000 : 0);
            return pixels;
        };
        const Pixels before =
            settle([&](const Pixels& p) { return p.width >= box.right && p.Count(box, IsRedInk) > 0; });
        ASSERT_GE(before.width, box.right);
        const UiRect tip = before.Bounds(box, IsRedInk);
        EXPECT_FALSE(tip.IsEmpty()) << "the placeholder, in its colour";
        EXPECT_LT(tip.top, box.top + box.Height() / 2) << "from the top, as the text would start";
        const UiRect text = before.Bounds(edit, IsInk);
        ASSERT_FALSE(text.IsEmpty());
        EXPECT_GT(text.left, edit.left + edit.Width() / 2) << "right-aligned";

        notes->SetText(L"typed");
        const Pixels after =
            settle([&](const Pixels& p) { return p.width >= box.right && p.Count(box, IsRedInk) == 0; });
        ASSERT_GE(after.width, box.right);
        EXPECT_EQ(after.Count(box, IsRedInk), 0) << "no placeholder over a text";
        window.Close();
    }
}

} // namespace
