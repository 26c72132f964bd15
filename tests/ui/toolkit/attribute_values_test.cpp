// The value forms of layout attributes: rectangles, sizes, points, colours,
// integers and flags, with the malformed values skins have been seen to hold.
#include "ui/toolkit/attribute_values.h"

#include <gtest/gtest.h>

namespace {

// Each case gives the text, whether parsing succeeds and the rectangle expected. A later number
// does not clamp when it is merely large: it has to fit in an int first.
TEST(AttributeValues, RectanglesNeedExactlyFourIntegers) {
    struct Case {
        const wchar_t* text;
        bool ok;
        UiRect rect;
    };
    // Spaces around a number and a leading '+' are accepted. Anything other than exactly four
    // comma-separated integers fails. A number past int fails outright, while one within int is
    // clamped to ±32767, so -32768 and -2147483648 both become -32767, never -32768.
    const Case cases[] = {
        {L"174,404,442,428", true, {174, 404, 442, 428}},
        {L"0,0,0,0", true, {0, 0, 0, 0}},
        {L"-5, 2 ,+3,4", true, {-5, 2, 3, 4}},
        {L"10,20,30", false, {}},  // three numbers
        {L"1,2,3,4,5", false, {}}, // five
        {L"1,2,,4", false, {}},    // an empty part
        {L"1,2,3,4,", false, {}},  // trailing comma
        {L"1,2,3,x", false, {}},   // not a number
        {L"1,2,3,4px", false, {}},
        {L"", false, {}},
        {L"1,2,3,99999999999", false, {}}, // past int
        // Numbers within int but beyond the display's range are clamped.
        {L"1,2,3,2147483647", true, {1, 2, 3, 32767}},
        {L"-2147483648,0,0,0", true, {-32767, 0, 0, 0}},
        {L"-32768,32768,-32767,32767", true, {-32767, 32767, -32767, 32767}},
    };
    for (const Case& c : cases) {
        // Starting from 9s shows any partial write: a failed parse must leave all four fields as
        // they were, and a good one must set every field.
        const UiRect before{9, 9, 9, 9};
        UiRect rect = before;
        EXPECT_EQ(ParseUiRect(c.text, rect), c.ok) << c.text;
        EXPECT_EQ(rect, c.ok ? c.rect : before) << c.text; // untouched on failure
    }
}

// Sizes and points take exactly two integers and share the rectangle's clamping: 40000 and
// 2147483647 become 32767, while -40000 and -2147483648 become -32767.
TEST(AttributeValues, SizesAndPoints) {
    UiSize size{1, 1};
    EXPECT_TRUE(ParseUiSize(L"600,400", size));
    EXPECT_EQ(size, (UiSize{600, 400}));
    // Both failures leave the earlier 600,400 in place, which the next check confirms.
    EXPECT_FALSE(ParseUiSize(L"600", size));
    EXPECT_FALSE(ParseUiSize(L"600,400,1", size));
    EXPECT_EQ(size, (UiSize{600, 400}));
    UiPoint point;
    EXPECT_TRUE(ParseUiPoint(L"0,2", point));
    EXPECT_EQ(point, (UiPoint{0, 2}));
    EXPECT_FALSE(ParseUiPoint(L"0;2", point));
    EXPECT_TRUE(ParseUiSize(L"2147483647,40000", size));
    EXPECT_EQ(size, (UiSize{32767, 32767}));
    EXPECT_TRUE(ParseUiPoint(L"-2147483648,-40000", point));
    EXPECT_EQ(point, (UiPoint{-32767, -32767}));
}

TEST(AttributeValues, ColoursNeedTheHashAndSixOrEightDigits) {
    struct Case {
        const wchar_t* text;
        bool ok;
        ArgbColour colour;
    };
    // Eight digits are taken as ARGB just as written, and six digits get an opaque alpha put in
    // front. Lower-case digits match the upper-case constants.
    const Case cases[] = {
        {L"#FF1A2B3C", true, 0xFF1A2B3Cu},
        {L"#001a2b3c", true, 0x001A2B3Cu}, // alpha 0 stays 0
        {L"#7a7b7f", true, 0xFF7A7B7Fu},   // six digits are opaque
        {L"FF1A2B3C", false, 0},           // no '#'
        {L"0xFF1A2B3C", false, 0},
        {L"#12345", false, 0},
        {L"#1234567", false, 0},
        {L"#GG000000", false, 0},
        {L"#", false, 0},
        {L"", false, 0},
    };
    for (const Case& c : cases) {
        // No success case produces this sentinel, so a failure that wrote anything to the colour
        // would show.
        ArgbColour colour = 0x12345678;
        EXPECT_EQ(ParseColour(c.text, colour), c.ok) << c.text;
        EXPECT_EQ(colour, c.ok ? c.colour : 0x12345678u) << c.text;
    }
}

// A number one past the int maximum fails rather than clamping, unlike the geometry values, and n
// keeps -12. ParseBoolValue returns the value itself, not a success flag: only "true" gives true
// here.
TEST(AttributeValues, IntegersAndFlags) {
    int n = 7;
    EXPECT_TRUE(ParseIntValue(L"-12", n));
    EXPECT_EQ(n, -12);
    EXPECT_FALSE(ParseIntValue(L"1.5", n));
    EXPECT_FALSE(ParseIntValue(L"-", n));
    EXPECT_FALSE(ParseIntValue(L"2147483648", n));
    EXPECT_EQ(n, -12);
    EXPECT_TRUE(ParseBoolValue(L"true"));
    EXPECT_FALSE(ParseBoolValue(L"false"));
    EXPECT_FALSE(ParseBoolValue(L"1"));
    EXPECT_FALSE(ParseBoolValue(L""));
}

} // namespace
