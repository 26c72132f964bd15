// Text in a skin font: measuring and drawing plain and marked-up text with
// pango on cairo. Works without a display (measuring and off-screen drawing).
#pragma once

#include <string>

#include "ui/toolkit/font_spec.h"
#include "ui/toolkit/rich_text.h"
#include "ui/toolkit/ui_types.h"

class CPaintManager;

class CTextRenderer {
public:
    // Single-line size in pixels.
    static UiSize Measure(const FontSpec& font, const std::wstring& text);
    // The size of a marked-up text laid out within width (wordBreak) or on one line.
    static UiSize MeasureRich(const CPaintManager& fonts, const RichText& text, int baseFontId, int width,
                              bool wordBreak);
};
