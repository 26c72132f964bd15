// Skin images: PNG from the archive and from resources; anything else is
// reported once and gives no image.
#include "ui/toolkit/image_cache.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include "tests/ui/toolkit/widget_test_support.h"
#include "tests/ui/toolkit/zip_builder.h"
#include "ui/toolkit/skin_faults.h"

namespace {

// Only the file name is set, so the cache has to find the image in the current skin archive.
SkinImage File(const wchar_t* name) {
    SkinImage image;
    image.file = name;
    return image;
}

// Only the resource id and the PNG resource type are set, so the lookup goes to resources rather
// than the archive.
SkinImage Resource(int id) {
    SkinImage image;
    image.resId = id;
    image.resType = L"PNG";
    return image;
}

TEST(ImageCache, DecodesArchiveAndResourcePngsAndReportsTheRestOnce) {
    // The File cases below are looked up in this archive, so it is made current before the cache
    // is used.
    ASSERT_TRUE(CSkinArchive::SetCurrent(FindResource("ZIPRES", 9133)));
    CImageCache cache;
    struct Case {
        SkinImage image;
        // A width of 0 means the case must give no image and exactly one new fault. Any other
        // width is compared with the decoded surface's width.
        int width; // 0: no image
    } cases[] = {
        {File(L"grid.png"), 30},     {File(L"GLYPH.PNG"), 16}, // names compare case-insensitively when no exact match
        {Resource(9140), 16},        {File(L"image_cache_test_absent.png"), 0},
        {File(L"not_a_png.png"), 0}, {Resource(9141), 0},
        {File(L"paint.xml"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.image.file) + " " + std::to_string(c.image.resId));
        const int faultsBefore = CSkinFaults::Count();
        // Each case asks twice. Getting the same pointer both times, including a null one, shows
        // that the result is kept and not decoded or reported again.
        cairo_surface_t* first = cache.Get(c.image);
        cairo_surface_t* second = cache.Get(c.image);
        EXPECT_EQ(first, second) << "decoded twice";
        if (c.width > 0) {
            ASSERT_NE(first, nullptr);
            EXPECT_EQ(cairo_image_surface_get_width(first), c.width);
        } else {
            EXPECT_EQ(first, nullptr);
            EXPECT_EQ(CSkinFaults::Count(), faultsBefore + 1) << "an unusable image is reported exactly once";
        }
    }
    // A default SkinImage names neither a file nor a resource, and it must give no surface.
    EXPECT_EQ(cache.Get(SkinImage{}), nullptr);
}

TEST(ImageCache, RefusesTruncatedAndForeignBytes) {
    const auto glyph = FindResource("PNG", 9140);
    ASSERT_FALSE(glyph.empty());
    const std::string whole(reinterpret_cast<const char*>(glyph.data()), glyph.size());
    // The whole resource has to decode first, so each failing slice below fails because of what
    // was cut or replaced, not because the source bytes were bad.
    cairo_surface_t* decoded = CImageCache::DecodePng(whole);
    ASSERT_NE(decoded, nullptr);
    cairo_surface_destroy(decoded);
    // The cases are: empty input, the 8-byte PNG signature alone, the first half of the file, a
    // valid signature followed by junk, and a GIF header.
    for (const std::string& bytes : {std::string(), whole.substr(0, 8), whole.substr(0, whole.size() / 2),
                                     std::string("\x89PNG\r\n\x1a\n garbage"), std::string("GIF89a")}) {
        EXPECT_EQ(CImageCache::DecodePng(bytes), nullptr) << bytes.size() << " bytes";
    }
}

// A PNG whose header declares width x height, with a valid header checksum,
// made from a real small image (its pixel data does not match the size).
std::string WithDeclaredSize(std::string png, std::uint32_t width, std::uint32_t height) {
    // Width and height are written big-endian into the IHDR data at offsets 16 and 20. Those
    // offsets follow the 8-byte signature, the 4-byte chunk length and the 4-byte type. For
    // example, width 4097 (0x1001) becomes the bytes 00 00 10 01.
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = static_cast<char>(width >> (24 - 8 * i));
        png[20 + i] = static_cast<char>(height >> (24 - 8 * i));
    }
    std::uint32_t crc = 0xFFFFFFFFu; // over the chunk type and data: 17 bytes from offset 12
    // This is the bitwise CRC-32 that PNG chunks carry. Each byte is XORed in, then each of eight
    // shifts XORs in the reflected polynomial only when the low bit was 1. The expression 0u - 1
    // gives an all-ones mask and 0u - 0 gives zero.
    for (std::size_t at = 12; at < 29; ++at) {
        crc ^= static_cast<unsigned char>(png[at]);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    // The final inversion completes the CRC, which is stored big-endian at offset 29, right after
    // the 13 bytes of IHDR data (16 + 13).
    crc ^= 0xFFFFFFFFu;
    for (int i = 0; i < 4; ++i) {
        png[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
    }
    return png;
}

TEST(ImageCache, RefusesAnImageDeclaredTooLargeBeforeDecodingIt) {
    const auto glyph = FindResource("PNG", 9140);
    // 33 bytes cover the signature, the IHDR length, type and data, and its CRC, up to the last
    // byte that WithDeclaredSize writes.
    ASSERT_GT(glyph.size(), 33u);
    const std::string png(reinterpret_cast<const char*>(glyph.data()), glyph.size());
    ASSERT_EQ(png.compare(12, 4, "IHDR"), 0);
    // The decoder would allocate 4 GiB for this one before reading its pixels.
    const std::string huge = WithDeclaredSize(png, 32767, 32767);
    // This is one pixel past the limit on one side only, with a small height, so the refusal is
    // per side rather than by total area.
    const std::string wide = WithDeclaredSize(png, 4097, 16);
    EXPECT_EQ(CImageCache::DecodePng(huge), nullptr);
    EXPECT_EQ(CImageCache::DecodePng(wide), nullptr);
    // 16x16 matches the width the glyph decodes to above.
    cairo_surface_t* same = CImageCache::DecodePng(WithDeclaredSize(png, 16, 16));
    ASSERT_NE(same, nullptr) << "the checksum rewrite keeps a valid image valid";
    cairo_surface_destroy(same);

    // The oversized image is also placed in an archive, so its refusal is checked through Get and
    // the fault count, not just through DecodePng.
    static const auto zip = BuildZip({{"huge.png", huge, true}});
    ASSERT_TRUE(CSkinArchive::SetCurrent({zip.data(), zip.size()}));
    CImageCache cache;
    const int faultsBefore = CSkinFaults::Count();
    EXPECT_EQ(cache.Get(File(L"huge.png")), nullptr);
    EXPECT_EQ(cache.Get(File(L"huge.png")), nullptr);
    // Two Gets give one fault, because the refusal is remembered like any other unusable image.
    EXPECT_EQ(CSkinFaults::Count(), faultsBefore + 1);
    // The test expects false for this exact text, taking that as proof that the Get above already
    // reported it word for word with both dimensions and the limit.
    EXPECT_FALSE(CSkinFaults::Report(L"image file 'huge.png'", L"too large (32767x32767; at most 4096 pixels a side)"))
        << "the fault says why";
}

} // namespace
