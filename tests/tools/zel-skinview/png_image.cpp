// PNG decoding and writing for the tests, through cairo.
#include "png_image.h"

#include <cairo.h>

CPngImage::CPngImage(const std::string& path) {
    cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        // Repainting the decoded surface onto a new ARGB32 surface with the SOURCE operator turns
        // whatever format cairo decoded the PNG into premultiplied ARGB32. That way every pixel
        // can be read below as one 32-bit value.
        cairo_surface_t* argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(surface),
                                                           cairo_image_surface_get_height(surface));
        cairo_t* cr = cairo_create(argb);
        cairo_set_source_surface(cr, surface, 0, 0);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_destroy(cr);
        // Flushing finishes cairo's pending drawing before the pixel data is read directly.
        cairo_surface_flush(argb);
        width_ = cairo_image_surface_get_width(argb);
        height_ = cairo_image_surface_get_height(argb);
        const int stride = cairo_image_surface_get_stride(argb);
        const unsigned char* data = cairo_image_surface_get_data(argb);
        pixels_.resize(static_cast<std::size_t>(width_) * height_);
        for (int y = 0; y < height_; ++y) {
            // Rows lie stride bytes apart, and the stride can be wider than width times 4. So each
            // row's start is computed from the stride, not from the width.
            const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
            for (int x = 0; x < width_; ++x) {
                pixels_[static_cast<std::size_t>(y) * width_ + x] = row[x];
            }
        }
        cairo_surface_destroy(argb);
    }
    // This runs whether or not decoding succeeded, because cairo hands back an error surface
    // rather than nothing.
    cairo_surface_destroy(surface);
}

bool CPngImage::WriteSolid(const std::string& path, int width, int height, std::uint32_t argb) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    // Each byte of 0xAARRGGBB is scaled to 0..1. For example, 0xFFFF0000 gives red 1, green 0,
    // blue 0 and alpha 1.
    cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                          ((argb >> 24) & 0xFF) / 255.0);
    cairo_paint(cr);
    cairo_destroy(cr);
    const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

std::uint32_t CPngImage::Pixel(int x, int y) const {
    // Coordinates outside the image read as 0, so a rectangle that reaches past both images counts
    // those pixels as equal.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) {
        return 0;
    }
    return pixels_[static_cast<std::size_t>(y) * width_ + x];
}

int CPngImage::DifferingPixels(const CPngImage& a, const CPngImage& b, const UiRect& rect) {
    int count = 0;
    // The rectangle is half-open: {0,0,600,240} checks x 0..599 and y 0..239. An empty or inverted
    // rectangle counts 0.
    for (int y = rect.top; y < rect.bottom; ++y) {
        for (int x = rect.left; x < rect.right; ++x) {
            count += a.Pixel(x, y) != b.Pixel(x, y) ? 1 : 0;
        }
    }
    return count;
}
