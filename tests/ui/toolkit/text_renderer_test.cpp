// Text measuring in skin fonts: width follows the text, height the font size,
// and wrapping makes a text taller.
#include "ui/toolkit/text_renderer.h"

#include <gtest/gtest.h>

#include "ui/toolkit/paint_manager.h"

namespace {

// Builds a skin font in one fixed family, so each case differs from another only in size and
// boldness.
SkinFont Face(int size, bool bold = false) {
    SkinFont font;
    font.name = L"DejaVu Sans";
    font.size = size;
    font.bold = bold;
    return font;
}

TEST(TextRenderer, MeasuresWiderTextWiderAndBiggerFontsTaller) {
    struct Case {
        SkinFont smallFont;
        std::wstring smallText;
        SkinFont bigFont;
        std::wstring bigText;
        bool wider;
        bool taller;
    } cases[] = {
        {Face(12), L"abc", Face(12), L"abcdef", true, false},
        {Face(12), L"Install", Face(24), L"Install", true, true},
        {Face(12), L"Install", Face(12, true), L"Install", true, false},
        {Face(14), L"安装", Face(14), L"安装程序", true, false},
        {Face(14, false), L"Segoe", SkinFont{0, L"Segoe UI", 28}, L"Segoe", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.smallText.begin(), c.smallText.end()));
        const UiSize small = CTextRenderer::Measure(c.smallFont, c.smallText);
        const UiSize big = CTextRenderer::Measure(c.bigFont, c.bigText);
        EXPECT_GT(small.cx, 0);
        EXPECT_GT(small.cy, 0);
        if (c.wider) {
            EXPECT_GT(big.cx, small.cx);
        }
        if (c.taller) {
            EXPECT_GT(big.cy, small.cy);
        } else {
            EXPECT_EQ(big.cy, small.cy);
        }
    }
    // An empty text measures to zero width.
    EXPECT_EQ(CTextRenderer::Measure(Face(12), L"").cx, 0);
}

TEST(TextRenderer, RichTextMeasuresInItsFontsAndWraps) {
    CPaintManager manager;
    // Font 0 (size 12) is the default; font 1 is size 30, so a word switched into it is both wider
    // and taller.
    ASSERT_TRUE(manager.LoadLayoutText(R"(<Window size="100,100">
        <Font id="0" name="DejaVu Sans" size="12" default="true"/><Font id="1" name="DejaVu Sans" size="30"/>
        <VerticalLayout/></Window>)",
                                       L"text_renderer_test", nullptr));
    const UiSize plain = CTextRenderer::MeasureRich(manager, ParseRichText(L"word word word"), 0, 0, false);
    // The {f 1}…{/f} span switches the middle word to font 1.
    const UiSize mixed = CTextRenderer::MeasureRich(manager, ParseRichText(L"word {f 1}word{/f} word"), 0, 0, false);
    EXPECT_GT(mixed.cx, plain.cx);
    EXPECT_GT(mixed.cy, plain.cy);
    // With plain at 150 pixels, the limit is 75; three words cannot fit on one line, so the height
    // should at least double.
    const UiSize wrapped = CTextRenderer::MeasureRich(manager, ParseRichText(L"word word word"), 0, plain.cx / 2, true);
    EXPECT_LE(wrapped.cx, plain.cx / 2 + 1);
    EXPECT_GE(wrapped.cy, plain.cy * 2);
    // The plain rich measure must match the manager's own measure in font 0.
    EXPECT_EQ(manager.MeasureText(L"word word word", 0), plain);
    EXPECT_GT(manager.MeasureText(L"word", 1).cy, manager.MeasureText(L"word", 0).cy);
}

} // namespace
