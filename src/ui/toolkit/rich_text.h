// The inline markup of texts shown with showhtml: {f n}..{/f} font id,
// {c #rrggbb}..{/c} colour, {u}..{/u} underline, {l}..{/l} consumed; any other
// tag is consumed without effect.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ui/toolkit/ui_types.h"

struct RichTextRun {
    std::wstring text;
    int fontId = -1;       // -1: the control's font
    ArgbColour colour = 0; // 0: the control's text colour
    bool underline = false;
    bool operator==(const RichTextRun&) const = default;
};

struct RichText {
    std::vector<RichTextRun> runs; // adjacent runs with the same look are merged
    // Empty when the markup was well formed; otherwise what was wrong (an
    // unclosed or stray closing tag, a bad colour). The text is still shown.
    std::wstring fault;
};

// Characters read as markup; the rest of a longer text is shown as it is,
// braces included, in the look reached at the limit (and the fault says so).
constexpr std::size_t kRichTextMarkupLimit = 64 * 1024;

// At most 32 tags are open at once; deeper opening tags (and their closing
// tags) are consumed without effect and noted as the fault.
RichText ParseRichText(std::wstring_view markup);
// The text of runs without any markup.
std::wstring PlainText(const RichText& text);
