// Text in a skin font: measuring and drawing plain and marked-up text with
// pango on cairo. Works without a display (measuring and off-screen drawing).
#pragma once

#include <string>

#include "ui/toolkit/rich_text.h"
#include "ui/toolkit/skin_font.h"
#include "ui/toolkit/ui_types.h"

class CPaintManager;
typedef struct _cairo cairo_t;

// How a control's text is placed in its text rectangle.
struct TextStyle {
    int fontId = -1;       // the control's font; -1 the window's default
    ArgbColour colour = 0; // 0: opaque black
    TextAlign align = TextAlign::Left;
    bool wordBreak = false; // wrap at the rectangle's width, from the top; else one line, centred vertically
    bool showHtml = false;  // the text carries the inline markup
};

class CTextRenderer {
public:
    // Single-line size in pixels.
    static UiSize Measure(const SkinFont& font, const std::wstring& text);
    // The size of a marked-up text laid out within width (wordBreak) or on one line.
    static UiSize MeasureRich(const CPaintManager& fonts, const RichText& text, int baseFontId, int width,
                              bool wordBreak);
    // Draws text into rect (clipped to it). Markup faults are reported once
    // through CSkinFaults and the text is still drawn.
    static void Draw(cairo_t* cr, const CPaintManager& fonts, const std::wstring& text, const UiRect& rect,
                     const TextStyle& style);
};
