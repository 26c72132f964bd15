// The inline markup: font, colour, underline and consumed tags, and the
// broken markup that must still show its text.
#include "ui/toolkit/rich_text.h"

#include <cwchar>
#include <gtest/gtest.h>

namespace {

RichTextRun TextRun(const wchar_t* text, int font = -1, ArgbColour colour = 0, bool underline = false) {
    return RichTextRun{text, font, colour, underline};
}

TEST(RichText, ParsesTheMarkupIntoRuns) {
    struct Case {
        const wchar_t* markup;
        std::vector<RichTextRun> runs;
        bool faulty;
    };
    const Case cases[] = {
        {L"plain", {TextRun(L"plain")}, false},
        {L"", {}, false},
        {L"{f 1}{c #7a7b7f}下载即表示您同意 {/c}{/f}", {TextRun(L"下载即表示您同意 ", 1, 0xFF7A7B7F)}, false},
        {L"a{u}b{/u}c", {TextRun(L"a"), TextRun(L"b", -1, 0, true), TextRun(L"c")}, false},
        {L"{f 2}x{f 3}y{/f}z{/f}", {TextRun(L"x", 2), TextRun(L"y", 3), TextRun(L"z", 2)}, false},
        // {l} has no look of its own: the runs around it merge.
        {L"see {l}the terms{/l} here", {TextRun(L"see the terms here")}, false},
        // Tags the renderer does not know are consumed.
        {L"{b}bold{/b} {n}{x 1 2}", {TextRun(L"bold ")}, false},
        // Unclosed tags keep their effect to the end; the fault is noted.
        {L"{c #ff0000}red", {TextRun(L"red", -1, 0xFFFF0000)}, true},
        {L"{u}under", {TextRun(L"under", -1, 0, true)}, true},
        // A stray closing tag is dropped.
        {L"a{/f}b", {TextRun(L"ab")}, true},
        // Closing out of order closes the named tag only.
        {L"{f 1}{u}a{/f}b{/u}", {TextRun(L"a", 1, 0, true), TextRun(L"b", -1, 0, true)}, false},
        // Braces that are not tags are text.
        {L"{0} of {1}", {TextRun(L"{0} of {1}")}, false},
        {L"{} { } }{", {TextRun(L"{} { } }{")}, false},
        {L"a {f 1 b", {TextRun(L"a {f 1 b")}, false},
        {L"{{u}x{/u}", {TextRun(L"{"), TextRun(L"x", -1, 0, true)}, false},
        // A bad argument: the tag has no effect but still pairs with its closing tag.
        {L"{c 7a7b7f}x{/c}y", {TextRun(L"xy")}, true},
        {L"{c #7a7b7}x{/c}", {TextRun(L"x")}, true},
        {L"{f x}x{/f}", {TextRun(L"x")}, true},
        {L"{F 1}x{/F}", {TextRun(L"x")}, false}, // names are case-sensitive: unknown, consumed
    };
    for (const Case& c : cases) {
        const RichText text = ParseRichText(c.markup);
        EXPECT_EQ(text.runs, c.runs) << testing::PrintToString(std::wstring(c.markup));
        EXPECT_EQ(!text.fault.empty(), c.faulty)
            << testing::PrintToString(std::wstring(c.markup)) << " " << testing::PrintToString(text.fault);
    }
}

TEST(RichText, PlainTextDropsTheMarkup) {
    EXPECT_EQ(PlainText(ParseRichText(L"{f 1}{c #7a7b7f}Agree{/c}{/f} to {u}{l}terms{/l}{/u}")), L"Agree to terms");
    EXPECT_EQ(ParseRichText(L"{u}x").fault, L"unclosed {u}");
    EXPECT_EQ(ParseRichText(L"x{/c}").fault, L"stray {/c}");
}

TEST(RichText, TagsDeeperThanTheLimitHaveNoEffect) {
    // 32 colours open, then an underline that would be the 33rd: consumed,
    // and its closing tag with it, so the 32nd colour still applies.
    std::wstring markup;
    for (int i = 1; i <= 32; ++i) {
        wchar_t tag[16];
        swprintf(tag, 16, L"{c #%06x}", i);
        markup += tag;
    }
    markup += L"a{u}b{/u}c{/c}d";
    const RichText text = ParseRichText(markup);
    EXPECT_EQ(text.runs, (std::vector<RichTextRun>{TextRun(L"abc", -1, 0xFF000020), TextRun(L"d", -1, 0xFF00001F)}));
    EXPECT_EQ(text.fault, L"more than 32 tags open at once");

    // Many nested tags: the text survives whole, in one underlined run.
    std::wstring deep;
    for (int i = 0; i < 16000; ++i) {
        deep += L"{u}a";
    }
    const RichText parsed = ParseRichText(deep);
    EXPECT_EQ(parsed.runs, (std::vector<RichTextRun>{TextRun(std::wstring(16000, L'a').c_str(), -1, 0, true)}));
    EXPECT_EQ(parsed.fault, L"more than 32 tags open at once");
}

TEST(RichText, TextLongerThanTheMarkupLimitKeepsAllItsCharacters) {
    // Markup up to the limit, then text that is shown as it is.
    std::wstring markup = L"{u}" + std::wstring(kRichTextMarkupLimit - 3, L'x');
    markup += L"{/u}{c #ff0000}tail";
    const RichText text = ParseRichText(markup);
    EXPECT_EQ(PlainText(text), std::wstring(kRichTextMarkupLimit - 3, L'x') + L"{/u}{c #ff0000}tail");
    ASSERT_EQ(text.runs.size(), 1u);
    EXPECT_TRUE(text.runs[0].underline);
    EXPECT_EQ(text.fault, L"markup longer than 65536 characters; the rest is plain text");

    // A long text without markup is unchanged.
    const std::wstring plain(3 * kRichTextMarkupLimit, L'y');
    EXPECT_EQ(PlainText(ParseRichText(plain)), plain);
}

} // namespace
