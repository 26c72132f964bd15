// The skin painter through real renders of an off-screen window: nine-grid
// images, dest rectangles, missing images, text with markup, progress and
// check box states.
#include "ui/toolkit/skin_painter.h"

#include <gtest/gtest.h>

#include "tests/ui/toolkit/widget_test_support.h"
#include "ui/toolkit/check_box.h"
#include "ui/toolkit/paint_manager.h"
#include "ui/toolkit/progress.h"
#include "ui/toolkit/skin_faults.h"

namespace {

// Renders an off-screen window built from paint.xml to PNG, decodes the result and checks the
// colours of known pixels in the 240 by 200 image. Each test gets a fresh window in SetUp. Tests
// change controls through their attributes, text or values and then render again, because every
// render paints the current state. The fault tests render several times and use CountInLog to show
// that each fault is written to the log only once.
class SkinPainterTest : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        // When WidgetTest marks the test skipped, no window is made and window_ stays null.
        if (IsSkipped()) {
            return;
        }
        window_ = std::make_unique<CTestWindow>(L"paint.xml");
        ASSERT_NE(window_->CreateOffscreen(L"paint"), 0u);
    }
    void TearDown() override {
        // The window is destroyed before WidgetTest::TearDown runs, the reverse of the order in
        // which SetUp built them.
        window_.reset();
        WidgetTest::TearDown();
    }
    Pixels Render() {
        const std::string png = window_->RenderPng();
        Pixels pixels = Pixels::FromPng(png);
        // The size check catches a render of the wrong window or at the wrong scale before any
        // pixel is tested.
        EXPECT_EQ(pixels.width, 240);
        EXPECT_EQ(pixels.height, 200);
        return pixels;
    }
    CControl* Find(const wchar_t* name) {
        CControl* control = window_->PaintManager().FindControl(name);
        // A missing control is reported here but still returned as null, so each caller must also
        // assert before using it.
        EXPECT_NE(control, nullptr) << "no control " << WideToUtf8(name);
        return control;
    }
    std::unique_ptr<CTestWindow> window_;
};

// Colours are plain 0xRRGGBB values with no alpha byte.
constexpr std::uint32_t kRed = 0xFF0000, kYellow = 0xFFFF00, kMagenta = 0xFF00FF, kCyan = 0x00FFFF;
constexpr std::uint32_t kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF, kBlack = 0x000000;

TEST_F(SkinPainterTest, NineGridKeepsCornersAndStretchesEdgesAndMiddle) {
    const Pixels pixels = Render();
    // The 30x30 source has 10-pixel corners; "grid" draws it into 100x60 with
    // corner='10,10,10,10', "stretch" into 100x60 without corners.
    struct Case {
        // For the stretch control at x 110, a 30 by 30 source drawn into 100 by 60 scales x by 0.3
        // and y by 0.5. So (20, 10) reads source (6, 5), inside the red corner, and (50, 30) reads
        // source (15, 15), in the blue middle.
        int x, y;
        std::uint32_t rgb;
        const char* what;
    } cases[] = {
        {1, 1, kRed, "top-left corner"},
        {8, 8, kRed, "top-left corner keeps its 10 pixels"},
        {12, 12, kBlue, "the middle starts right after the corner"},
        {98, 1, kYellow, "top-right corner"},
        {91, 8, kYellow, "top-right corner keeps its 10 pixels"},
        {1, 58, kMagenta, "bottom-left corner"},
        {98, 58, kCyan, "bottom-right corner"},
        {50, 4, kGreen, "top edge stretched across"},
        {4, 30, kGreen, "left edge stretched down"},
        {50, 30, kBlue, "middle stretched both ways"},
        {87, 30, kBlue, "middle reaches the right corner"},
        {110 + 20, 10, kRed, "without corners the whole image scales: (20,10) shows source (6,5)"},
        {110 + 50, 30, kBlue, "without corners the middle is at the centre"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(pixels.Near(c.x, c.y, c.rgb))
            << c.what << ": pixel " << c.x << "," << c.y << " is " << std::hex << pixels.At(c.x, c.y);
    }
}

TEST_F(SkinPainterTest, DestRectangleDrawsOnlyThere) {
    const Pixels pixels = Render();
    // "dest" is 0,70-100,90 with dest='2,2,18,18' of a black 16x16 glyph.
    EXPECT_TRUE(pixels.Near(2, 72, kBlack));
    // The glyph covers pixels 2 to 17 in x and 72 to 87 in y, so these two points are its first
    // and last pixels.
    EXPECT_TRUE(pixels.Near(17, 87, kBlack));
    EXPECT_TRUE(pixels.Near(1, 71, kWhite));
    // These points lie just outside the dest rectangle, at its top-left and to its right.
    EXPECT_TRUE(pixels.Near(19, 80, kWhite));
    EXPECT_TRUE(pixels.Near(60, 80, kWhite)) << "not stretched over the control";
}

TEST_F(SkinPainterTest, MissingOrBrokenImageDrawsNothingAndIsLoggedOnce) {
    struct Case {
        const wchar_t* control;
        const wchar_t* image;
        const char* logged;
    } cases[] = {
        {L"missing", L"file='painter_test_absent.png' corner='2,2,2,2'", "painter_test_absent.png': missing"},
        {L"broken", L"painter_broken.png", "painter_broken.png': not a PNG image"},
        {L"broken", L"res='9199' restype='PNG'", "resource PNG 9199: missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.image));
        CControl* control = Find(c.control);
        ASSERT_NE(control, nullptr);
        control->SetBkImage(c.image);
        const UiRect rect = control->GetPos();
        // Two renders per image show that the missing image is neither drawn nor logged again on a
        // repaint.
        for (int round = 0; round < 2; ++round) {
            const Pixels pixels = Render();
            // Only the RGB bits are compared, and any pixel that is not white counts as drawn.
            EXPECT_EQ(pixels.Count(rect, [](std::uint32_t p) { return (p & 0xFFFFFF) != 0xFFFFFF; }), 0)
                << "something was drawn for an unusable image";
        }
        EXPECT_EQ(CountInLog(c.logged), 1) << "expected one log line containing " << c.logged;
    }
}

TEST_F(SkinPainterTest, TextMarkupShowsFontColourAndUnderline) {
    CControl* label = Find(L"text");
    ASSERT_NE(label, nullptr);
    const UiRect area = label->GetPos();
    struct Measure {
        int redPixels = 0;
        UiRect ink;
    };
    // Sets showhtml before the text, renders, and returns the number of red pixels and the bounds
    // of all ink inside the label.
    const auto measure = [&](const wchar_t* text, bool showHtml) {
        label->SetAttribute(L"showhtml", showHtml ? L"true" : L"false");
        label->SetText(text);
        const Pixels pixels = Render();
        return Measure{pixels.Count(area, IsRedInk), pixels.Bounds(area, IsInk)};
    };
    const Measure plain = measure(L"mmmm", true);
    ASSERT_FALSE(plain.ink.IsEmpty()) << "plain text left no ink";
    EXPECT_EQ(plain.redPixels, 0);

    const Measure red = measure(L"{c #FF0000}mmmm{/c}", true);
    EXPECT_GT(red.redPixels, 40) << "the colour tag did not colour the text";

    const Measure underlined = measure(L"{u}mmmm{/u}", true);
    EXPECT_GT(underlined.ink.bottom, plain.ink.bottom) << "no underline below the baseline";
    // An underline adds ink below the text but none above it, so the top of the ink must not move.
    EXPECT_EQ(underlined.ink.top, plain.ink.top);

    const Measure big = measure(L"{f 1}mmmm{/f}", true);
    EXPECT_GT(big.ink.Height(), plain.ink.Height() * 2) << "font 1 (30 px) is not bigger than font 0 (12 px)";
    EXPECT_GT(big.ink.Width(), plain.ink.Width() * 2);

    const Measure unknownTag = measure(L"{l}mmmm{/l}{x}", true);
    // Consuming {l} and the unknown {x} must leave exactly the ink of the plain four letters.
    EXPECT_EQ(unknownTag.ink.Width(), plain.ink.Width()) << "unknown and link tags are consumed";

    // Without showhtml the braces are text: wider ink, and no colour.
    const Measure literal = measure(L"{c #FF0000}mmmm{/c}", false);
    EXPECT_EQ(literal.redPixels, 0);
    // Shown literally, the 19 characters of the markup give more than twice the ink width of the
    // four plain letters.
    EXPECT_GT(literal.ink.Width(), plain.ink.Width() * 2);
}

TEST_F(SkinPainterTest, BrokenMarkupIsShownAndLoggedOnce) {
    CControl* label = Find(L"text");
    ASSERT_NE(label, nullptr);
    label->SetAttribute(L"showhtml", L"true");
    // An unclosed colour tag keeps its effect to the end of the text, so this text is still drawn
    // in red.
    label->SetText(L"{c #FF0000}mm unclosed");
    for (int round = 0; round < 3; ++round) {
        const Pixels pixels = Render();
        EXPECT_GT(pixels.Count(label->GetPos(), IsRedInk), 40) << "the text of broken markup is still drawn";
    }
    EXPECT_EQ(CountInLog("mm unclosed"), 1) << "the markup fault is logged once, not once per paint";
}

TEST_F(SkinPainterTest, AlignmentAndPaddingPlaceTheText) {
    CControl* label = Find(L"text");
    ASSERT_NE(label, nullptr);
    const UiRect area = label->GetPos();
    label->SetText(L"mm");
    // Sets the alignment and the padding, renders, and returns the ink bounds inside the label.
    const auto inkFor = [&](const wchar_t* align, const wchar_t* padding) {
        label->SetAttribute(L"align", align);
        label->SetAttribute(L"textpadding", padding);
        return Pixels::FromPng(window_->RenderPng()).Bounds(area, IsInk);
    };
    const UiRect left = inkFor(L"left", L"0,0,0,0");
    const UiRect padded = inkFor(L"left", L"40,0,0,0");
    const UiRect centre = inkFor(L"center", L"0,0,0,0");
    const UiRect right = inkFor(L"right", L"0,0,0,0");
    ASSERT_FALSE(left.IsEmpty());
    EXPECT_LT(left.left, area.left + 5);
    // A left padding of 40 must move the ink right by 40 pixels, within one pixel.
    EXPECT_NEAR(padded.left - left.left, 40, 1);
    // The integer midpoints of the ink and of the label must agree within two pixels.
    EXPECT_NEAR((centre.left + centre.right) / 2, (area.left + area.right) / 2, 2);
    EXPECT_GT(right.right, area.right - 5);
}

TEST_F(SkinPainterTest, ProgressFillsItsValueAndCheckBoxShowsSelection) {
    auto* progress = static_cast<CProgress*>(Find(L"progress"));
    auto* check = static_cast<CCheckBox*>(Find(L"check"));
    ASSERT_NE(progress, nullptr);
    ASSERT_NE(check, nullptr);
    constexpr std::uint32_t kOrange = 0xFF8000;
    Pixels pixels = Render();
    // At its starting value of 50, the fill covers x 25 but not x 75.
    EXPECT_TRUE(pixels.Near(25, 175, kOrange));
    EXPECT_TRUE(pixels.Near(75, 175, kWhite)) << "value 50 filled more than half";
    EXPECT_TRUE(pixels.Near(120, 180, kBlue)) << "an unselected check box shows its normal image";

    progress->SetValue(100);
    check->Selected(true, false);
    pixels = Render();
    // At value 100 the fill reaches x 97, near the far end of the bar.
    EXPECT_TRUE(pixels.Near(97, 175, kOrange));
    EXPECT_TRUE(pixels.Near(120, 180, kGreen)) << "a selected check box shows its selected image";
}

TEST_F(SkinPainterTest, ProgressRangeAsWideAsIntIsFilledInProportion) {
    auto* progress = static_cast<CProgress*>(Find(L"progress"));
    ASSERT_NE(progress, nullptr);
    // The span max minus min is 4294967295, more than an int holds. A value of 0 lies 2147483648
    // above min, just over half the span, so the fill should end up as in the value-50 case.
    ASSERT_TRUE(progress->SetAttribute(L"min", L"-2147483648"));
    ASSERT_TRUE(progress->SetAttribute(L"max", L"2147483647"));
    progress->SetValue(0); // the middle of the range, as 50 is of 0..100
    const Pixels pixels = Render();
    EXPECT_TRUE(pixels.Near(25, 175, 0xFF8000));
    EXPECT_TRUE(pixels.Near(75, 175, kWhite));
}

TEST_F(SkinPainterTest, EditShowsItsNativeBackgroundUnderItsText) {
    CControl* edit = Find(L"edit");
    ASSERT_NE(edit, nullptr);
    Pixels pixels = Render();
    // Before bkcolor is set, the pixel near the edit's bottom-right corner shows the green native
    // background.
    EXPECT_TRUE(pixels.Near(238, 198, 0x00FF00)) << std::hex << pixels.At(238, 198);
    // The expected blue shows that the first byte after # is read as alpha and the next six digits
    // as RGB 0000FF.
    edit->SetAttribute(L"bkcolor", L"#FF0000FF");
    pixels = Render();
    EXPECT_TRUE(pixels.Near(238, 198, 0x0000FF)) << "bkcolor wins over nativebkcolor";
}

} // namespace
