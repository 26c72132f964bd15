// Skin images: PNG from the archive and from resources; anything else is
// reported once and gives no image.
#include "ui/toolkit/image_cache.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include "tests/ui/toolkit/widget_test_support.h"
#include "ui/toolkit/skin_faults.h"

namespace {

ImageSpec File(const wchar_t* name) {
    ImageSpec spec;
    spec.file = name;
    return spec;
}

ImageSpec Resource(int id) {
    ImageSpec spec;
    spec.resId = id;
    spec.resType = L"PNG";
    return spec;
}

TEST(ImageCache, DecodesArchiveAndResourcePngsAndReportsTheRestOnce) {
    ASSERT_TRUE(CSkinArchive::SetCurrent(FindResource("ZIPRES", 9133)));
    CImageCache cache;
    struct Case {
        ImageSpec spec;
        int width; // 0: no image
    } cases[] = {
        {File(L"grid.png"), 30},     {File(L"GLYPH.PNG"), 16}, // names compare case-insensitively when no exact match
        {Resource(9140), 16},        {File(L"image_cache_test_absent.png"), 0},
        {File(L"not_a_png.png"), 0}, {Resource(9141), 0},
        {File(L"paint.xml"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.spec.file) + " " + std::to_string(c.spec.resId));
        const int faultsBefore = CSkinFaults::Count();
        cairo_surface_t* first = cache.Get(c.spec);
        cairo_surface_t* second = cache.Get(c.spec);
        EXPECT_EQ(first, second) << "decoded twice";
        if (c.width > 0) {
            ASSERT_NE(first, nullptr);
            EXPECT_EQ(cairo_image_surface_get_width(first), c.width);
        } else {
            EXPECT_EQ(first, nullptr);
            EXPECT_EQ(CSkinFaults::Count(), faultsBefore + 1) << "an unusable image is reported exactly once";
        }
    }
    EXPECT_EQ(cache.Get(ImageSpec{}), nullptr);
}

TEST(ImageCache, RefusesTruncatedAndForeignBytes) {
    const auto glyph = FindResource("PNG", 9140);
    ASSERT_FALSE(glyph.empty());
    const std::string whole(reinterpret_cast<const char*>(glyph.data()), glyph.size());
    cairo_surface_t* decoded = CImageCache::DecodePng(whole);
    ASSERT_NE(decoded, nullptr);
    cairo_surface_destroy(decoded);
    for (const std::string& bytes : {std::string(), whole.substr(0, 8), whole.substr(0, whole.size() / 2),
                                     std::string("\x89PNG\r\n\x1a\n garbage"), std::string("GIF89a")}) {
        EXPECT_EQ(CImageCache::DecodePng(bytes), nullptr) << bytes.size() << " bytes";
    }
}

} // namespace
