// Text conversions: malformed input is replaced, never trusted or crashed on.
#include "platform/text_convert.h"

#include <gtest/gtest.h>

namespace {

// Each malformed sequence becomes one U+FFFD and decoding resumes at the first byte that cannot
// continue it, so "\xC3(" keeps the '(' while "\xFF\xFEx" gives two replacements, one per bad lead
// byte; the last case builds both strings with an explicit length of 3 so the embedded NUL
// survives.
TEST(TextConvert, Utf8ToWideReplacesMalformedSequences) {
    struct Case {
        std::string input;
        std::wstring expected;
    };
    const Case cases[] = {
        {"plain", L"plain"},
        {"\xC3\xA9t\xC3\xA9", L"\u00e9t\u00e9"},
        {"\xF0\x9F\x98\x80", L"\U0001F600"},
        {"\xC3", L"\uFFFD"},                     // truncated
        {"\xC3(", L"\uFFFD("},                   // bad continuation keeps the next byte
        {"\xC0\xAF", L"\uFFFD"},                 // overlong
        {"\xED\xA0\x80", L"\uFFFD"},             // surrogate
        {"\xF4\x90\x80\x80", L"\uFFFD"},         // above U+10FFFF
        {"\xFF\xFEx", L"\uFFFD\uFFFDx"},
        {std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8ToWide(c.input), c.expected);
    }
}

TEST(TextConvert, RoundTripsThroughUtf8AndUtf16) {
    const std::wstring text = L"Quillmark \u00e9\u4e2d\U0001F600\u0000end";
    EXPECT_EQ(Utf8ToWide(WideToUtf8(text)), text);
    const std::string utf16 = WideToUtf16Le(text);
    // Each code point is one wchar_t in text, and UTF-16 needs two bytes per unit plus one more
    // unit for U+1F600's surrogate pair, hence (size + 1) * 2.
    EXPECT_EQ(utf16.size(), (text.size() + 1) * 2); // one surrogate pair
    EXPECT_EQ(Utf16LeToWide(reinterpret_cast<const std::uint8_t*>(utf16.data()), utf16.size()), text);
}

TEST(TextConvert, Utf16LoneSurrogatesAndOddLengths) {
    // Read as little-endian units: 0xD800 (a lone high surrogate), then 'A', then one stray byte;
    // the surrogate becomes U+FFFD and the odd trailing byte adds nothing.
    const std::uint8_t lone[] = {0x00, 0xD8, 0x41, 0x00, 0x42};
    EXPECT_EQ(Utf16LeToWide(lone, sizeof(lone)), L"\uFFFDA");
    EXPECT_EQ(WideToUtf8(std::wstring(1, static_cast<wchar_t>(0xD800))), "\xEF\xBF\xBD");
}

} // namespace
