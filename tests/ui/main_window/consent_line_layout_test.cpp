// The consent line's placement: one line below 480 pixels, two lines from
// 480, the privacy link joining line one when line two would pass 480.
#include "ui/main_window/consent_line_layout.h"

#include <cstdlib>
#include <gtest/gtest.h>

#include "ui/toolkit/paint_manager.h"

namespace {

constexpr int kH = 16; // text height of every part in these cases

ConsentTextSizes Sizes(int agree, int privacy, int conjunction, int eula, int tail) {
    return ConsentTextSizes{{agree, kH}, {privacy, kH}, {conjunction, kH}, {eula, kH}, {tail, tail ? kH : 0}};
}

UiRect Rect(int x, int y, int textWidth) {
    return UiRect{x, y, x + textWidth + 2, y + kH + 2};
}

TEST(ConsentLineLayoutTest, PlacesThePartsOnOneOrTwoLines) {
    const struct Case {
        const char* what;
        ConsentTextSizes sizes;
        int total;
        int first;
        int second;
        bool privacyOnFirst;
        UiRect checkBox, agree, privacy, conjunction, eula;
    } cases[] = {
        // 200 + 100 + 30 + 113 + 36 = 479: one line at y 330, centred.
        {"479 stays on one line", Sizes(200, 100, 30, 113, 0), 479, 479, 0, false, UiRect{60, 330, 76, 346},
         Rect(81, 330, 200), Rect(286, 330, 100), Rect(391, 330, 30), Rect(426, 330, 113)},
        // 480 wraps: box and sentence on line one (y 320), the links on line two (y 340).
        {"480 wraps", Sizes(200, 100, 30, 114, 0), 480, 221, 254, false, UiRect{189, 320, 205, 336},
         Rect(210, 320, 200), Rect(173, 340, 100), Rect(278, 340, 30), Rect(313, 340, 114)},
        // Line two of 300 + 100 + 70 + 10 = 480 still holds the privacy link.
        {"a second line of 480 keeps the privacy link", Sizes(50, 100, 70, 300, 0), 556, 71, 480, false,
         UiRect{264, 320, 280, 336}, Rect(285, 320, 50), Rect(60, 340, 100), Rect(165, 340, 70), Rect(240, 340, 300)},
        // Line two of 481 moves the privacy link up behind the sentence.
        {"a second line of 481 moves the privacy link to line one", Sizes(50, 100, 71, 300, 0), 557, 176, 376, true,
         UiRect{212, 320, 228, 336}, Rect(233, 320, 50), Rect(288, 320, 100), Rect(112, 340, 71), Rect(188, 340, 300)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ConsentLinePlacement p = CConsentLineLayout::Compute(c.sizes);
        EXPECT_EQ(p.totalWidth, c.total);
        EXPECT_EQ(p.firstLineWidth, c.first);
        EXPECT_EQ(p.secondLineWidth, c.second);
        EXPECT_EQ(p.privacyOnFirstLine, c.privacyOnFirst);
        EXPECT_FALSE(p.tailVisible);
        EXPECT_EQ(p.checkBox, c.checkBox);
        EXPECT_EQ(p.agree, c.agree);
        EXPECT_EQ(p.privacy, c.privacy);
        EXPECT_EQ(p.conjunction, c.conjunction);
        EXPECT_EQ(p.eula, c.eula);
    }
}

TEST(ConsentLineLayoutTest, ATailAddsItsWidthAndFollowsTheLicenceLink) {
    // 200 + 100 + 30 + 100 + 36 = 466; the tail of 10 adds 15: 481, two lines.
    const ConsentLinePlacement p = CConsentLineLayout::Compute(Sizes(200, 100, 30, 100, 10));
    EXPECT_TRUE(p.tailVisible);
    EXPECT_EQ(p.totalWidth, 481);
    EXPECT_EQ(p.secondLineWidth, 100 + 100 + 30 + 10 + 15);
    EXPECT_EQ(p.tail, Rect(p.conjunction.left + 30 + 100 + 10, p.conjunction.top, 10));
    // Without the tail the same parts fit on one line.
    EXPECT_EQ(CConsentLineLayout::Compute(Sizes(200, 100, 30, 100, 0)).secondLineWidth, 0);
}

const char* kConsentLayout = R"(<?xml version="1.0" encoding="UTF-8"?>
<Window size="600,400">
  <Font id="0" name="DejaVu Sans" size="12" default="true" />
  <VerticalLayout name="lay_main">
    <CheckBox name="cbx_agree" float="true" pos="0,0,16,16" text="x" />
    <Label name="lbl_agree" float="true" pos="0,0,10,10" text="By installing, you agree to the" />
    <Button name="btn_privacy" float="true" pos="0,0,10,10" text="Privacy Policy" />
    <Label name="lbl_and" float="true" pos="0,0,10,10" text="and" />
    <Button name="btn_eula" float="true" pos="0,0,10,10" text="License" />
    <Label name="lbl_tail" float="true" pos="0,0,10,10" text="" />
  </VerticalLayout>
</Window>)";

TEST(ConsentLineLayoutTest, ApplyMeasuresColoursAndPlacesTheControls) {
    CPaintManager manager;
    ASSERT_TRUE(manager.LoadLayoutText(kConsentLayout, L"consent test", nullptr));
    ASSERT_TRUE(CConsentLineLayout::Apply(manager));
    manager.DoLayout(UiSize{600, 400});
    CControl* checkBox = manager.FindControl(L"cbx_agree");
    CControl* agree = manager.FindControl(L"lbl_agree");
    CControl* privacy = manager.FindControl(L"btn_privacy");
    CControl* eula = manager.FindControl(L"btn_eula");
    EXPECT_EQ(checkBox->GetText(), L"");
    EXPECT_EQ(checkBox->GetPos().top, 330);
    EXPECT_EQ(checkBox->GetPos().Width(), 16);
    EXPECT_EQ(agree->GetPos().left, checkBox->GetPos().left + 21);
    const UiSize measured = manager.MeasureText(agree->GetText(), -1);
    EXPECT_EQ(agree->GetPos().Width(), measured.cx + 2);
    EXPECT_EQ(privacy->GetPos().left, agree->GetPos().left + measured.cx + 5);
    // Centred: the line's two ends are equally far from the window's edges (within a pixel).
    const int right = eula->GetPos().right - 2;
    EXPECT_LE(std::abs(checkBox->GetPos().left - (600 - right)), 1);
    for (CControl* part : {agree, privacy, eula}) {
        EXPECT_EQ(part->Look().textColour, 0xFF7A7B7Fu);
    }
    // An empty tail is hidden and takes no room.
    EXPECT_FALSE(manager.FindControl(L"lbl_tail")->IsVisible());
}

TEST(ConsentLineLayoutTest, ApplyLeavesALayoutWithoutTheConsentLineAlone) {
    CPaintManager manager;
    ASSERT_TRUE(manager.LoadLayoutText(R"(<Window size="100,100"><VerticalLayout name="root">
        <Label name="lbl_agree" float="true" pos="1,2,3,4" text="a" /></VerticalLayout></Window>)",
                                       L"no consent line", nullptr));
    EXPECT_FALSE(CConsentLineLayout::Apply(manager));
    EXPECT_EQ(manager.FindControl(L"lbl_agree")->GetFixedPos(), (UiRect{1, 2, 3, 4}));
}

} // namespace
