// Image attribute values: bare names, key='value' lists and malformed lists.
#include "tests/ui/toolkit/skin_image_values.h"
#include "ui/toolkit/skin_image.h"

#include <gtest/gtest.h>

namespace {

// Feeds each attribute text to ParseSkinImage and checks both the returned success and the
// resulting image. Before each call the image's file is set to "previous". Every failing case
// expects an all-default image, and every successful case expects only its own values, so that
// stale file name must never survive a parse. The expected values are built with Image and
// ImageWithDest.
TEST(SkinImage, ParsesBareNamesAndKeyValueLists) {
    struct Case {
        const wchar_t* text;
        bool ok;
        SkinImage image;
    };
    const Case cases[] = {
        {L"down.png", true, Image(L"down.png")},
        {L"  down.png ", true, Image(L"down.png")},
        {L"", true, {}},
        {L"res='136' restype='PNG'", true, Image(L"", 136, L"PNG")},
        {L"file='btn.png' corner='20,0,20,0'", true, Image(L"btn.png", 0, L"", {20, 0, 20, 0})},
        {L"file='check.png' dest='0,0,16,16'", true, ImageWithDest(L"check.png", {0, 0, 16, 16})},
        {L"file=\"a.png\" source='0,0,5,5' fade='200'", true, Image(L"a.png")}, // other keys have no effect
        {L"res='108'", true, Image(L"", 108, L"PNG")},                          // PNG by default
        {L"file='a.png' corner='1,2,3'", false, {}},                            // three numbers
        {L"file='a.png", false, {}},                                            // unclosed quote
        {L"file=a.png", false, {}},                                             // unquoted
        {L"res='x' restype='PNG'", false, {}},
        {L"res='-4' restype='PNG'", false, {}},
        {L"file='a.png'corner='1,1,1,1'", false, {}}, // no blank between pairs
        {L"file='a.png' corner='-1,0,0,0'", false, {}},
    };
    for (const Case& c : cases) {
        SkinImage image;
        // If the parser left earlier fields in place, "previous" would show up in the comparison
        // with the expected image.
        image.file = L"previous";
        EXPECT_EQ(ParseSkinImage(c.text, image), c.ok) << c.text;
        EXPECT_EQ(image, c.image) << c.text;
    }
}

} // namespace
