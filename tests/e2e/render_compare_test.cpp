// The screenshot comparison and the picture search the window tests rely on:
// a tolerance that absorbs anti-aliasing but not a changed control, masks, and
// finding a skin picture where the window put it.
#include <gtest/gtest.h>

#include "tests/support/image_locator.h"
#include "tests/support/render_compare.h"

namespace {

// A 100 x 50 white image with a dark 10 x 10 square at (20, 10).
CRgbaImage Page() {
    CRgbaImage image(100, 50, {255, 255, 255, 255});
    for (int y = 10; y < 20; ++y) {
        for (int x = 20; x < 30; ++x) {
            image.Set(x, y, {30, 40, 50, 255});
        }
    }
    return image;
}

// Changes count pixels of the first rows by delta in the red channel.
CRgbaImage Changed(int count, int delta) {
    CRgbaImage image = Page();
    for (int i = 0; i < count; ++i) {
        Rgba8 pixel = image.At(i % 100, i / 100);
        pixel.r = static_cast<std::uint8_t>(pixel.r - delta);
        image.Set(i % 100, i / 100, pixel);
    }
    return image;
}

TEST(RenderCompareTest, ToleranceAndDifferingShareDecideAMatch) {
    CompareOptions options; // 24 per channel, 0.2 % of 5000 pixels: 10
    const struct {
        const char* what;
        int count;
        int delta;
        bool matches;
    } cases[] = {
        {"identical", 0, 0, true},
        {"every pixel a little off (anti-aliasing)", 5000, 24, true},
        {"ten pixels far off", 10, 200, true},
        {"eleven pixels far off", 11, 200, false},
        {"a whole row far off", 100, 60, false},
    };
    for (const auto& c : cases) {
        const CompareResult result = CRenderCompare::Compare(Changed(c.count, c.delta), Page(), options);
        EXPECT_EQ(result.matches, c.matches) << c.what << ": " << result.Describe();
        EXPECT_EQ(result.compared, 5000);
    }
}

TEST(RenderCompareTest, MaskedRectanglesAreNotComparedAndSizesMustAgree) {
    CompareOptions options;
    const CRgbaImage changed = Changed(100, 200); // the first row
    EXPECT_FALSE(CRenderCompare::Compare(changed, Page(), options).matches);
    options.masks.push_back({0, 0, 100, 1});
    const CompareResult masked = CRenderCompare::Compare(changed, Page(), options);
    EXPECT_TRUE(masked.matches) << masked.Describe();
    EXPECT_EQ(masked.compared, 4900);

    const CompareResult smaller = CRenderCompare::Compare(Page().Crop(0, 0, 99, 50), Page(), options);
    EXPECT_FALSE(smaller.sameSize);
    EXPECT_FALSE(smaller.matches);
    EXPECT_FALSE(CRenderCompare::Compare(CRgbaImage(), CRgbaImage(), options).matches);

    // The diff marks the differing pixels red and the masks blue.
    options.masks = {{0, 40, 10, 10}};
    const CRgbaImage diff = CRenderCompare::Diff(changed, Page(), options);
    EXPECT_EQ(diff.At(5, 0), (Rgba8{230, 0, 0, 255}));
    EXPECT_EQ(diff.At(5, 45).b, 255);
    EXPECT_NE(diff.At(50, 30), (Rgba8{230, 0, 0, 255}));
}

TEST(RenderCompareTest, APictureIsFoundWhereItIsAndItsTransparentPixelsMatchAnything) {
    const CRgbaImage page = Page();
    CRgbaImage square = page.Crop(18, 8, 14, 14); // the square with a white border
    auto found = CImageLocator::FindAll(page, square, 0);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].x, 18);
    EXPECT_EQ(found[0].y, 8);

    // A transparent border stands for whatever lies beneath: the border may be any colour.
    for (int i = 0; i < 14; ++i) {
        square.Set(i, 0, {255, 0, 0, 0});
        square.Set(0, i, {255, 0, 0, 0});
    }
    CRgbaImage onGrey = page;
    for (int x = 0; x < 100; ++x) {
        onGrey.Set(x, 8, {128, 128, 128, 255});
    }
    found = CImageLocator::FindAll(onGrey, square, 0);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].x, 18);

    // A colour the page does not have is not found, however tolerant the search.
    CRgbaImage red(4, 4, {255, 0, 0, 255});
    EXPECT_TRUE(CImageLocator::FindAll(page, red, 24).empty());
    EXPECT_TRUE(CImageLocator::FindAll(red, page, 24).empty());
}

} // namespace
