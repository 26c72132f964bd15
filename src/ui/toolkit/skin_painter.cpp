// Cairo drawing of the skin: images, colours, text and shadow.
#include "ui/toolkit/skin_painter.h"

#include <algorithm>
#include <cairo.h>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "ui/toolkit/check_box.h"
#include "ui/toolkit/combo.h"
#include "ui/toolkit/control.h"
#include "ui/toolkit/edit.h"
#include "ui/toolkit/image_cache.h"
#include "ui/toolkit/paint_manager.h"
#include "ui/toolkit/progress.h"
#include "ui/toolkit/text_renderer.h"
#include "ui/toolkit/window_attributes.h"

namespace {

// Alpha is the top byte, followed by red, green and blue; for example, 0x80FF0000 is
// half-transparent red.
void SetColour(cairo_t* cr, ArgbColour colour) {
    cairo_set_source_rgba(cr, ((colour >> 16) & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0, (colour & 0xFF) / 255.0,
                          (colour >> 24) / 255.0);
}

// Draws the source rectangle of surface into the destination rectangle. The
// source is cut out first so that scaling never samples a neighbouring slice.
void DrawSlice(cairo_t* cr, cairo_surface_t* surface, double sx, double sy, double sw, double sh, double dx, double dy,
               double dw, double dh) {
    // A zero-sized slice, such as a zero margin or a middle squeezed to nothing, draws nothing.
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) {
        return;
    }
    // The sub-surface together with EXTEND_PAD repeats the slice's edge pixels when scaling,
    // instead of blending in transparency or pixels from the next slice.
    cairo_surface_t* slice = cairo_surface_create_for_rectangle(surface, sx, sy, sw, sh);
    cairo_save(cr);
    cairo_rectangle(cr, dx, dy, dw, dh);
    cairo_clip(cr);
    cairo_translate(cr, dx, dy);
    cairo_scale(cr, dw / sw, dh / sh);
    cairo_set_source_surface(cr, slice, 0, 0);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    // At 1:1 scale the nearest filter copies pixels without interpolation.
    if (dw == sw && dh == sh) {
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    }
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(slice);
}

// Splits a length into two margins and a middle, shrinking the margins in
// proportion when they do not fit.
void FitMargins(double length, double& first, double& second) {
    // Example: length 10 with margins 8 and 6 scales both by 10/14, to about 5.71 and 4.29,
    // leaving a middle of 0. The sum check also keeps zero margins out of the division.
    if (first + second > length && first + second > 0) {
        const double scale = length / (first + second);
        first *= scale;
        second *= scale;
    }
}

void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    if (r <= 0) {
        cairo_rectangle(cr, x, y, w, h);
        return;
    }
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

const SkinImage& FirstSet(std::initializer_list<const SkinImage*> images, const SkinImage& fallback) {
    for (const SkinImage* image : images) {
        if (image && !image->IsEmpty()) {
            return *image;
        }
    }
    return fallback;
}

} // namespace

void CSkinPainter::FillColour(cairo_t* cr, ArgbColour colour, const UiRect& rect) {
    if (colour == 0 || rect.IsEmpty()) {
        return;
    }
    cairo_save(cr);
    SetColour(cr, colour);
    cairo_rectangle(cr, rect.left, rect.top, rect.Width(), rect.Height());
    cairo_fill(cr);
    cairo_restore(cr);
}

// Cuts the image into three columns and three rows at the corner margins. Corners keep their size,
// edges stretch along one axis, and the middle stretches along both.
void CSkinPainter::DrawNineGrid(cairo_t* cr, cairo_surface_t* surface, const UiRect& corner, const UiRect& target) {
    if (!surface || target.IsEmpty()) {
        return;
    }
    const double sw = cairo_image_surface_get_width(surface);
    const double sh = cairo_image_surface_get_height(surface);
    // Each margin is clamped to the image, the pairs are shrunk to fit the image, and their copies
    // are then shrunk again to fit the target.
    double sl = std::clamp(corner.left, 0, static_cast<int>(sw));
    double sr = std::clamp(corner.right, 0, static_cast<int>(sw));
    double st = std::clamp(corner.top, 0, static_cast<int>(sh));
    double sb = std::clamp(corner.bottom, 0, static_cast<int>(sh));
    FitMargins(sw, sl, sr);
    FitMargins(sh, st, sb);
    // The destination margins start as the source margins, so corners keep their pixel size unless
    // the target is too small.
    double dl = sl, dr = sr, dt = st, db = sb;
    FitMargins(target.Width(), dl, dr);
    FitMargins(target.Height(), dt, db);

    // Example: a 30-pixel-wide image with left 10 and right 5 gives source columns at 0, 10 and
    // 25, with widths 10, 15 and 5.
    const double sx[3] = {0, sl, sw - sr};
    const double swid[3] = {sl, sw - sl - sr, sr};
    const double sy[3] = {0, st, sh - sb};
    const double shei[3] = {st, sh - st - sb, sb};
    const double dx[3] = {double(target.left), target.left + dl, target.right - dr};
    const double dwid[3] = {dl, target.Width() - dl - dr, dr};
    const double dy[3] = {double(target.top), target.top + dt, target.bottom - db};
    const double dhei[3] = {dt, target.Height() - dt - db, db};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            DrawSlice(cr, surface, sx[col], sy[row], swid[col], shei[row], dx[col], dy[row], dwid[col], dhei[row]);
        }
    }
}

void CSkinPainter::DrawImage(cairo_t* cr, const SkinImage& image, const UiRect& rect) {
    cairo_surface_t* surface = images_.Get(image);
    // When the image cache gives no surface, nothing is drawn.
    if (!surface) {
        return;
    }
    UiRect target = rect;
    // dest is measured from the control's top-left corner. Its right and bottom are cut at the
    // control's edges; its left and top are not.
    if (image.hasDest) {
        target = UiRect{rect.left + image.dest.left, rect.top + image.dest.top, rect.left + image.dest.right,
                        rect.top + image.dest.bottom};
        target.right = std::min(target.right, rect.right);
        target.bottom = std::min(target.bottom, rect.bottom);
    }
    DrawNineGrid(cr, surface, image.corner, target);
}

void CSkinPainter::PaintStateImage(cairo_t* cr, const CControl& control, const UiRect& rect, const PaintState& state) {
    const ControlLook& look = control.Look();
    if (control.Kind() == ControlKind::Progress) {
        const auto& progress = static_cast<const CProgress&>(control);
        // In 64 bits: the range of two ints may not fit in one.
        const std::int64_t range = std::int64_t{progress.GetMaxValue()} - progress.GetMinValue();
        // A range of zero or less draws no fore image.
        if (range <= 0) {
            return;
        }
        // Example: min 0, max 200 and value 50 give fraction 0.25, so a 120-pixel-wide bar fills
        // 30 pixels from the left.
        const double fraction = double(std::int64_t{progress.GetValue()} - progress.GetMinValue()) / double(range);
        UiRect filled = rect;
        if (progress.IsHorizontal()) {
            filled.right = rect.left + static_cast<int>(std::lround(rect.Width() * fraction));
        } else {
            // A vertical bar fills from the bottom up.
            filled.top = rect.bottom - static_cast<int>(std::lround(rect.Height() * fraction));
        }
        if (!filled.IsEmpty()) {
            DrawImage(cr, progress.GetForeImage(), filled);
        }
        return;
    }
    // A selected control uses the selected-hot image when hot, otherwise the selected image,
    // otherwise the normal one; no other state image is consulted.
    if (state.selected) {
        DrawImage(cr, FirstSet({state.hot ? &look.selectedHotImage : nullptr, &look.selectedImage}, look.normalImage),
                  rect);
        return;
    }
    // Priority runs disabled, pushed, hot, focused, then normal. Only images that are set count,
    // so a disabled control without a disabled image falls through to the next state that applies.
    const SkinImage& image =
        FirstSet({state.disabled ? &look.disabledImage : nullptr, state.pushed ? &look.pushedImage : nullptr,
                  state.hot ? &look.hotImage : nullptr, state.focused ? &look.focusedImage : nullptr},
                 look.normalImage);
    DrawImage(cr, image, rect);
}

void CSkinPainter::PaintText(cairo_t* cr, const CControl& control, const UiRect& rect, const PaintState& state) {
    const ControlLook& look = control.Look();
    std::wstring text;
    UiRect padding = look.textPadding;
    switch (control.Kind()) {
    case ControlKind::Edit:
    case ControlKind::RichEdit:
        return; // the edit widget draws its own text
    case ControlKind::Combo: {
        const auto& combo = static_cast<const CCombo&>(control);
        // A combo shows the selected item's text; with no item at the current selection the text
        // stays empty and nothing is drawn.
        if (const CListLabel* item = combo.GetItemAt(combo.GetCurSel())) {
            text = item->GetText();
        }
        const UiRect& itemPadding = combo.GetItemTextPadding();
        // The item padding replaces the control's padding only when any of its sides is non-zero.
        if (itemPadding != UiRect{}) {
            padding = itemPadding;
        }
        break;
    }
    default:
        text = control.GetText();
    }
    if (text.empty()) {
        return;
    }
    const UiRect textRect{rect.left + padding.left, rect.top + padding.top, rect.right - padding.right,
                          rect.bottom - padding.bottom};
    TextStyle style;
    style.fontId = look.fontId;
    // The disabled colour is used only while the control is disabled and the colour is set, since
    // 0 means unset.
    style.colour = (state.disabled && look.disabledTextColour != 0) ? look.disabledTextColour : look.textColour;
    style.align = look.align;
    style.wordBreak = look.wordBreak;
    style.showHtml = look.showHtml;
    CTextRenderer::Draw(cr, manager_, text, textRect, style);
}

void CSkinPainter::PaintControl(cairo_t* cr, const CControl& control, const UiRect& rect, const PaintState& state) {
    if (rect.IsEmpty()) {
        return;
    }
    const ControlLook& look = control.Look();
    // The clip keeps every later step inside the control, and the matching restore stops the clip
    // from reaching the next control.
    cairo_save(cr);
    cairo_rectangle(cr, rect.left, rect.top, rect.Width(), rect.Height());
    cairo_clip(cr);
    // Paint order is background colour, background image, state image, text, then the border on
    // top.
    FillColour(cr, look.bkcolor, rect);
    if (look.bkcolor == 0 && (control.Kind() == ControlKind::Edit || control.Kind() == ControlKind::RichEdit)) {
        // The colour behind the edit's own text area.
        FillColour(cr, static_cast<const CEdit&>(control).GetNativeBkColour(), rect);
    }
    DrawImage(cr, look.bkimage, rect);
    PaintStateImage(cr, control, rect, state);
    PaintText(cr, control, rect, state);
    if (look.borderSize > 0 && look.borderColour != 0) {
        SetColour(cr, look.borderColour);
        cairo_set_line_width(cr, look.borderSize);
        // A stroke is centred on its path, so insetting by half the width keeps the whole border
        // inside the rectangle; a 2-pixel border runs along a path 1 pixel in.
        const double inset = look.borderSize / 2.0;
        cairo_rectangle(cr, rect.left + inset, rect.top + inset, rect.Width() - look.borderSize,
                        rect.Height() - look.borderSize);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
}

// The room the shadow needs outside the client: its size plus the larger offset. For example, size
// 8 at offset (3,-5) needs 13 pixels.
int CSkinPainter::ShadowMargin(const WindowAttributes& window) {
    if (!window.showShadow || window.shadowSize <= 0) {
        return 0;
    }
    return window.shadowSize + std::max(std::abs(window.shadowPosition.x), std::abs(window.shadowPosition.y));
}

void CSkinPainter::DrawShadow(cairo_t* cr, const WindowAttributes& window, const UiRect& client) {
    const int size = window.showShadow ? window.shadowSize : 0;
    if (size <= 0 || client.IsEmpty()) {
        return;
    }
    cairo_save(cr);
    // Never under the client area: a transparent client shows what is behind the window.
    double x1, y1, x2, y2;
    // With the even-odd rule, the current clip's extents and the client rectangle together clip
    // drawing to the area outside the client.
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    cairo_rectangle(cr, x1, y1, x2 - x1, y2 - y1);
    cairo_rectangle(cr, client.left, client.top, client.Width(), client.Height());
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_clip(cr);
    // Darkness is clamped to 0..255 and becomes the alpha of the innermost ring.
    const double darkness = std::clamp(window.shadowDarkness, 0, 255) / 255.0;
    const double left = client.left + window.shadowPosition.x;
    const double top = client.top + window.shadowPosition.y;
    // Rings from the outside in, each darker, fading with the square of the distance.
    for (int d = size; d >= 0; --d) {
        // Example: size 3 gives fade 0.25, 0.5, 0.75 and 1 for d = 3, 2, 1 and 0; the ring's alpha
        // is 255 times darkness times fade squared.
        const double fade = double(size + 1 - d) / (size + 1);
        // The computed alpha replaces the shadow colour's own alpha.
        const ArgbColour colour = (window.shadowColour & 0x00FFFFFFu) |
                                  (static_cast<ArgbColour>(std::lround(255 * darkness * fade * fade)) << 24);
        SetColour(cr, colour);
        // With the even-odd rule still set, the two nested rounded rectangles fill only the
        // one-pixel band between them. At d = 0 the offset client rectangle alone is filled,
        // outside the clipped client.
        RoundedRect(cr, left - d, top - d, client.Width() + 2 * d, client.Height() + 2 * d, d);
        if (d > 0) {
            RoundedRect(cr, left - d + 1, top - d + 1, client.Width() + 2 * d - 2, client.Height() + 2 * d - 2, d - 1);
        }
        cairo_fill(cr);
    }
    cairo_restore(cr);
}
