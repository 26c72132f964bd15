// The inline markup: font, colour, underline and consumed tags, and the
// broken markup that must still show its text.
#include "ui/toolkit/rich_text.h"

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

} // namespace
