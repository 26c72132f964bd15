// Cairo drawing helpers for the skin's images.
#include "art_canvas.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <vector>

// Skips an optional leading '#' and reads the rest as one hex number, then takes each byte as a
// channel divided by 255; for example "#ff8000" gives r 1, g 128/255 ≈ 0.502, b 0. strtoul stops
// at the first character that is not a hex digit.
Rgba Hex(const char* rrggbb, double alpha) {
    const char* digits = rrggbb[0] == '#' ? rrggbb + 1 : rrggbb;
    const unsigned long value = std::strtoul(digits, nullptr, 16);
    return Rgba{((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0, alpha};
}

namespace {
void SetSource(cairo_t* cr, Rgba colour) {
    cairo_set_source_rgba(cr, colour.r, colour.g, colour.b, colour.a);
}
} // namespace

// The initializer order matches the member order, so surface_ exists before cr_ is created on it;
// the BEST antialias setting then holds for every later drawing call on this context.
CArtCanvas::CArtCanvas(int width, int height)
    : width_(width), height_(height), surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)),
      cr_(cairo_create(surface_)) {
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_BEST);
}

// The context is released before the surface it draws on, the reverse of creation.
CArtCanvas::~CArtCanvas() {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
}

// The radius is clamped to half the shorter side so the four corner arcs never overlap; a 100 x 36
// rectangle with radius 18 gets two full semicircular ends. new_sub_path keeps the first arc from
// being joined by a line to any earlier current point.
void CArtCanvas::RoundedRectPath(double x, double y, double w, double h, double radius) {
    const double r = std::min(radius, std::min(w, h) / 2);
    cairo_new_sub_path(cr_);
    cairo_arc(cr_, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr_, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr_, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr_, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr_);
}

void CArtCanvas::CirclePath(double cx, double cy, double radius) {
    cairo_new_sub_path(cr_);
    cairo_arc(cr_, cx, cy, radius, 0, 2 * M_PI);
    cairo_close_path(cr_);
}

// new_path drops whatever path was left in the context, so only this rectangle is filled.
void CArtCanvas::FillRoundedRect(double x, double y, double w, double h, double radius, Rgba colour) {
    cairo_new_path(cr_);
    RoundedRectPath(x, y, w, h, radius);
    SetSource(cr_, colour);
    cairo_fill(cr_);
}

void CArtCanvas::StrokeRoundedRect(double x, double y, double w, double h, double radius, double lineWidth,
                                     Rgba colour) {
    const double half = lineWidth / 2;
    cairo_new_path(cr_);
    RoundedRectPath(x + half, y + half, w - lineWidth, h - lineWidth, radius - half);
    SetSource(cr_, colour);
    cairo_set_line_width(cr_, lineWidth);
    cairo_stroke(cr_);
}

// Fills whatever path the caller built and consumes it; the gradient varies only with y, from top
// at y0 to bottom at y1.
void CArtCanvas::FillPathVertical(double y0, Rgba top, double y1, Rgba bottom) {
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, y0, 0, y1);
    cairo_pattern_add_color_stop_rgba(gradient, 0, top.r, top.g, top.b, top.a);
    cairo_pattern_add_color_stop_rgba(gradient, 1, bottom.r, bottom.g, bottom.b, bottom.a);
    cairo_set_source(cr_, gradient);
    cairo_fill(cr_);
    cairo_pattern_destroy(gradient);
}

void CArtCanvas::FillCircle(double cx, double cy, double radius, Rgba colour) {
    cairo_new_path(cr_);
    CirclePath(cx, cy, radius);
    SetSource(cr_, colour);
    cairo_fill(cr_);
}

// Draws steps = (int)spread outlines from the largest to the smallest, each shifted down by
// spread/3; inner layers overlap more and get more alpha. With spread 8 and alpha 0.22 the outer
// layer has a ≈ 0.0067 and the inner one a ≈ 0.054. A spread below 1 draws nothing.
void CArtCanvas::SoftShadow(double x, double y, double w, double h, double radius, double spread, double alpha) {
    const int steps = static_cast<int>(spread);
    for (int i = steps; i >= 1; --i) {
        const double grow = i;
        const double a = alpha * (1.0 - static_cast<double>(i) / (steps + 1)) / steps * 2.2;
        FillRoundedRect(x - grow, y - grow + spread / 3, w + 2 * grow, h + 2 * grow, radius + grow, Rgba{0, 0, 0, a});
    }
}

// Values are read as x,y pairs; a trailing odd value is ignored, and fewer than two values leave
// an empty path that strokes nothing. The round cap and join stay set on the context afterwards.
void CArtCanvas::Polyline(std::initializer_list<double> xy, double lineWidth, Rgba colour) {
    const std::vector<double> points(xy);
    cairo_new_path(cr_);
    for (size_t i = 0; i + 1 < points.size(); i += 2) {
        if (i == 0) {
            cairo_move_to(cr_, points[i], points[i + 1]);
        } else {
            cairo_line_to(cr_, points[i], points[i + 1]);
        }
    }
    SetSource(cr_, colour);
    cairo_set_line_width(cr_, lineWidth);
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr_);
}

// The layout's top is placed half its logical height above cy, which centres the line on cy; the
// returned width is the logical width, not the ink width.
double CArtCanvas::Text(const std::string& utf8, const char* fontDescription, double x, double cy, Rgba colour) {
    PangoLayout* layout = pango_cairo_create_layout(cr_);
    PangoFontDescription* font = pango_font_description_from_string(fontDescription);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    pango_layout_set_text(layout, utf8.c_str(), static_cast<int>(utf8.size()));
    PangoRectangle ink;
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout, &ink, &logical);
    cairo_move_to(cr_, x, cy - logical.height / 2.0);
    SetSource(cr_, colour);
    pango_cairo_show_layout(cr_, layout);
    g_object_unref(layout);
    return logical.width;
}

// Pending drawing is flushed first; the stream callback appends each chunk to the string, and any
// encoding failure empties it.
std::string CArtCanvas::PngBytes() const {
    cairo_surface_flush(surface_);
    std::string bytes;
    const auto append = [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    };
    if (cairo_surface_write_to_png_stream(surface_, append, &bytes) != CAIRO_STATUS_SUCCESS) {
        bytes.clear();
    }
    return bytes;
}
