// The privacy box's placement from the measured widths of its texts: lines
// of 195 pixels, the links on one, two or three lines, the tail and the height.
#include "ui/dialogs/privacy_box_layout.h"

#include <gtest/gtest.h>

namespace {

// Both buttons are 200 by 36 and go in as the agree and the not-agree sizes.
constexpr UiSize kButton{200, 36};

// The six widths are, in the rows' order, title, tip, privacy link, conjunction, eula link and
// tail; a tail of 0 is hidden.
TEST(PrivacyBoxLayoutTest, LinksTakeOneTwoOrThreeLines) {
    struct Case {
        const char* name;
        PrivacyBoxWidths widths;
        int linkLines;
        UiRect privacy;
        UiRect conjunction;
        UiRect eula;
        int height;
    };
    // Title and tip on one line each: the tip at 64, its line ends at 84.
    const Case cases[] = {
        {"short links, centred on the tip's next line",
         {100, 150, 60, 20, 50, 0},
         1,
         {54, 84, 116, 104},
         {119, 84, 141, 104},
         {144, 84, 196, 104},
         232},
        {"widths summing to 184 still fit one line",
         {100, 150, 84, 20, 80, 0},
         1,
         {27, 84, 113, 104},
         {116, 84, 138, 104},
         {141, 84, 223, 104},
         232},
        // 85 + 20 + 80 + 10 = 195: two lines, the privacy link alone on the first.
        {"widths summing to 185 take two lines",
         {100, 150, 85, 20, 80, 0},
         2,
         {81, 84, 168, 104},
         {71, 104, 93, 124},
         {96, 104, 178, 124},
         252},
        {"wide links, one per line",
         {100, 150, 150, 30, 200, 0},
         3,
         {49, 84, 201, 104},
         {109, 104, 141, 124},
         {24, 124, 226, 144},
         272},
    };
    // On one line the links start at (248 − (sum + 10)) / 2, so 60 + 20 + 50 gives (248 − 140) / 2
    // = 54; each rect is its width plus 2 with 3 between rects, so the eula ends at 196. A link
    // alone on its line starts at (248 − width) / 2: 150 gives 49, 30 gives 109 and 200 gives 24.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PrivacyBoxPlacement out = CPrivacyBoxLayout::Compute(c.widths, kButton, kButton);
        EXPECT_EQ(out.linkLines, c.linkLines);
        EXPECT_EQ(out.title, (UiRect{24, 36, 224, 56}));
        EXPECT_EQ(out.tip, (UiRect{24, 64, 224, 84}));
        EXPECT_EQ(out.privacy, c.privacy);
        EXPECT_EQ(out.conjunction, c.conjunction);
        EXPECT_EQ(out.eula, c.eula);
        EXPECT_FALSE(out.tailVisible);
        EXPECT_EQ(out.size, (UiSize{248, c.height}));
        // The height is the last link line's bottom plus 128, so 104, 124 and 144 give 232, 252
        // and 272; the agree button sits 104 above the bottom and the not-agree button 4 below it,
        // ending 28 above the bottom.
        EXPECT_EQ(out.agree, (UiRect{24, c.height - 104, 224, c.height - 68}));
        EXPECT_EQ(out.notAgree, (UiRect{24, c.height - 64, 224, c.height - 28}));
    }
}

TEST(PrivacyBoxLayoutTest, LongTitleTipAndTailGrowTheBox) {
    struct Case {
        const char* name;
        PrivacyBoxWidths widths;
        int titleLines;
        int tipLines;
        int tailLines;
        UiRect tip;
        UiRect privacy;
        UiRect tail; // empty: hidden
        int height;
    };
    const Case cases[] = {
        // 390 / 195 + 1 = 3 title lines; a width of exactly 195 is two lines.
        {"three-line title, two-line tip",
         {390, 195, 60, 20, 50, 0},
         3,
         2,
         1,
         {24, 104, 224, 144},
         {54, 144, 116, 164},
         {},
         292},
        {"one-line tail below the links",
         {100, 150, 60, 20, 50, 12},
         1,
         1,
         1,
         {24, 64, 224, 84},
         {54, 84, 116, 104},
         {24, 104, 224, 124},
         252},
        {"two-line tail after links on three lines",
         {100, 150, 150, 30, 200, 250},
         1,
         1,
         2,
         {24, 64, 224, 84},
         {49, 84, 201, 104},
         {24, 144, 224, 184},
         312},
    };
    // Each extra title line adds 20 and pushes down the tip, which starts 8 below the title: three
    // lines end the title at 96 and put the tip at 104, its two lines end at 144 where the links
    // start, and 164 + 128 gives 292.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PrivacyBoxPlacement out = CPrivacyBoxLayout::Compute(c.widths, kButton, kButton);
        EXPECT_EQ(out.titleLines, c.titleLines);
        EXPECT_EQ(out.title, (UiRect{24, 36, 224, 36 + 20 * c.titleLines}));
        EXPECT_EQ(out.tipLines, c.tipLines);
        // A tail of width 0 still counts one line though it stays hidden; a shown tail starts at
        // the links' bottom, and 250 / 195 + 1 = 2 lines of 20 end it at 184, so the height is
        // 312.
        EXPECT_EQ(out.tailLines, c.tailLines);
        EXPECT_EQ(out.tip, c.tip);
        EXPECT_EQ(out.privacy, c.privacy);
        EXPECT_EQ(out.tailVisible, !c.tail.IsEmpty());
        if (!c.tail.IsEmpty()) {
            EXPECT_EQ(out.tail, c.tail);
        }
        EXPECT_EQ(out.size.cy, c.height);
        // The buttons keep their distance from the bottom, below every text.
        EXPECT_EQ(out.agree.top, c.height - 104);
        EXPECT_GE(out.agree.top, (c.tail.IsEmpty() ? out.eula.bottom : c.tail.bottom));
    }
}

} // namespace
