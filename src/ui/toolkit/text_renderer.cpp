// Pango layouts built from skin fonts and markup runs: the font id, colour
// and underline of each run become pango attributes over its byte range.
#include "ui/toolkit/text_renderer.h"

#include <pango/pangocairo.h>

#include "platform/text_convert.h"
#include "ui/toolkit/font_setup.h"
#include "ui/toolkit/paint_manager.h"
#include "ui/toolkit/skin_faults.h"

namespace {

// Returns a new description the caller must free; an empty face name falls back to the setup's
// default face, and a size of zero or less becomes 12. The size is absolute (pixels) in pango
// units, so 14 becomes 14 * PANGO_SCALE.
PangoFontDescription* Describe(const SkinFont& font) {
    PangoFontDescription* desc = pango_font_description_new();
    const std::string face = WideToUtf8(font.name);
    pango_font_description_set_family(desc, face.empty() ? CFontSetup::DefaultFace() : face.c_str());
    pango_font_description_set_absolute_size(desc, static_cast<double>(font.size > 0 ? font.size : 12) * PANGO_SCALE);
    pango_font_description_set_weight(desc, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(desc, font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    return desc;
}

void AddColour(PangoAttrList* attrs, ArgbColour colour, guint start, guint end) {
    // Takes one 8-bit channel and widens it to pango's 16-bit range by multiplying by 257, so 0xFF
    // gives 65535 and 0x80 gives 32896.
    const auto channel = [colour](int shift) { return static_cast<guint16>(((colour >> shift) & 0xFF) * 257); };
    PangoAttribute* fg = pango_attr_foreground_new(channel(16), channel(8), channel(0));
    fg->start_index = start;
    fg->end_index = end;
    pango_attr_list_insert(attrs, fg);
    // The foreground attribute carries no alpha, so the top byte goes into its own attribute over
    // the same bytes.
    PangoAttribute* alpha = pango_attr_foreground_alpha_new(channel(24));
    alpha->start_index = start;
    alpha->end_index = end;
    pango_attr_list_insert(attrs, alpha);
}

// The layout of runs in the base font: each run's own font, colour and
// underline cover its bytes. Runs without a colour take the cairo source.
PangoLayout* MakeLayout(PangoContext* context, const CPaintManager* fonts, const SkinFont& base, const RichText& text,
                        int width, bool wordBreak) {
    PangoLayout* layout = pango_layout_new(context);
    PangoFontDescription* baseDesc = Describe(base);
    // The layout keeps a copy of the description, which is why it can be freed on the next line.
    pango_layout_set_font_description(layout, baseDesc);
    pango_font_description_free(baseDesc);

    std::string utf8;
    PangoAttrList* attrs = pango_attr_list_new();
    for (const RichTextRun& run : text.runs) {
        // Attribute ranges are byte offsets into the UTF-8 text, so each run's range is taken from
        // the string's length before and after appending it: runs L"ab" and L"é" cover bytes 0..2
        // and 2..4.
        const guint start = static_cast<guint>(utf8.size());
        utf8 += WideToUtf8(run.text);
        const guint end = static_cast<guint>(utf8.size());
        // An empty run adds no bytes, so it gets no attributes.
        if (start == end) {
            continue;
        }
        // Without a manager (plain measuring) or with a negative id the run keeps the base font. A
        // font attribute is added only when the chosen font is not the base object itself.
        const SkinFont& font = (fonts && run.fontId >= 0) ? fonts->Font(run.fontId) : base;
        if (&font != &base) {
            PangoFontDescription* desc = Describe(font);
            PangoAttribute* attr = pango_attr_font_desc_new(desc);
            pango_font_description_free(desc);
            attr->start_index = start;
            attr->end_index = end;
            pango_attr_list_insert(attrs, attr);
        }
        if (run.underline || font.underline) {
            PangoAttribute* attr = pango_attr_underline_new(PANGO_UNDERLINE_SINGLE);
            attr->start_index = start;
            attr->end_index = end;
            pango_attr_list_insert(attrs, attr);
        }
        // Colour 0 adds nothing, so the run is drawn in the cairo source. A colour whose alpha
        // byte is zero is made opaque: 0x00FF0000 becomes 0xFFFF0000.
        if (run.colour != 0) {
            AddColour(attrs, run.colour | (run.colour >> 24 == 0 ? 0xFF000000u : 0u), start, end);
        }
    }
    pango_layout_set_text(layout, utf8.c_str(), static_cast<int>(utf8.size()));
    pango_layout_set_attributes(layout, attrs);
    // The layout holds its own reference to the list, so this drops only the local one.
    pango_attr_list_unref(attrs);
    // Wrapping needs a positive width. Otherwise the layout is one paragraph, and line breaks in
    // the text do not start new lines.
    if (wordBreak && width > 0) {
        pango_layout_set_width(layout, width * PANGO_SCALE);
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    } else {
        pango_layout_set_single_paragraph_mode(layout, TRUE);
    }
    return layout;
}

// A context for measuring: no display, the same font machinery as drawing.
PangoContext* MeasuringContext() {
    // Built once on first use and kept for the whole process; every measurement shares it.
    static PangoContext* context = [] {
        CFontSetup::Ensure();
        PangoFontMap* map = pango_cairo_font_map_get_default();
        return pango_font_map_create_context(map);
    }();
    return context;
}

RichText PlainRuns(const std::wstring& text) {
    RichText rich;
    // One run with no font id, no colour and no underline, so the whole text takes the base font
    // and the cairo source.
    rich.runs.push_back(RichTextRun{text, -1, 0, false});
    return rich;
}

UiSize PixelSize(PangoLayout* layout) {
    int width = 0;
    int height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    return UiSize{width, height};
}

} // namespace

UiSize CTextRenderer::Measure(const SkinFont& font, const std::wstring& text) {
    // No manager and width 0, so the text is measured on one line in font alone.
    PangoLayout* layout = MakeLayout(MeasuringContext(), nullptr, font, PlainRuns(text), 0, false);
    const UiSize size = PixelSize(layout);
    g_object_unref(layout);
    return size;
}

UiSize CTextRenderer::MeasureRich(const CPaintManager& fonts, const RichText& text, int baseFontId, int width,
                                  bool wordBreak) {
    PangoLayout* layout = MakeLayout(MeasuringContext(), &fonts, fonts.Font(baseFontId), text, width, wordBreak);
    const UiSize size = PixelSize(layout);
    g_object_unref(layout);
    return size;
}

void CTextRenderer::Draw(cairo_t* cr, const CPaintManager& fonts, const std::wstring& text, const UiRect& rect,
                         const TextStyle& style) {
    // The rectangle's width is also the wrap width, so an empty rectangle could not lay out
    // anything.
    if (text.empty() || rect.IsEmpty()) {
        return;
    }
    CFontSetup::Ensure();
    RichText rich;
    if (style.showHtml) {
        rich = ParseRichText(text);
        if (!rich.fault.empty()) {
            CSkinFaults::Report(L"markup \"" + text + L"\"", rich.fault);
        }
    } else {
        rich = PlainRuns(text);
    }
    // The context follows cr's font options and transformation; the layout references it, so it
    // can be released once the layout exists.
    PangoContext* context = pango_cairo_create_context(cr);
    PangoLayout* layout = MakeLayout(context, &fonts, fonts.Font(style.fontId), rich, rect.Width(), style.wordBreak);
    g_object_unref(context);
    const UiSize size = PixelSize(layout);

    int x = rect.left;
    int y = rect.top;
    // Wrapped text starts at the top and pango aligns each line within the width. Single-line text
    // is offset by hand: in a 100 x 20 rect, a 40 x 14 centred text moves by 30 across and 3 down.
    if (style.wordBreak) {
        pango_layout_set_alignment(layout, style.align == TextAlign::Center  ? PANGO_ALIGN_CENTER
                                           : style.align == TextAlign::Right ? PANGO_ALIGN_RIGHT
                                                                             : PANGO_ALIGN_LEFT);
    } else {
        if (style.align == TextAlign::Center) {
            x += (rect.Width() - size.cx) / 2;
        } else if (style.align == TextAlign::Right) {
            x += rect.Width() - size.cx;
        }
        y += (rect.Height() - size.cy) / 2;
    }
    const ArgbColour colour = style.colour == 0 ? 0xFF000000u : style.colour;
    cairo_save(cr);
    // The clip and source sit between save and restore, so cr's own state is unchanged afterwards.
    cairo_rectangle(cr, rect.left, rect.top, rect.Width(), rect.Height());
    cairo_clip(cr);
    cairo_set_source_rgba(cr, ((colour >> 16) & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0, (colour & 0xFF) / 255.0,
                          (colour >> 24) / 255.0);
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
    g_object_unref(layout);
}
