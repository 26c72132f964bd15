// PNG reading and writing through cairo (premultiplied ARGB in native words).
#include "tests/support/rgba_image.h"

#include <algorithm>
#include <cairo.h>
#include <filesystem>

// Negative sizes are clamped to 0, giving an empty image. The pixel count is computed in size_t.
CRgbaImage::CRgbaImage(int width, int height, Rgba8 fill)
    : width_(std::max(width, 0)), height_(std::max(height, 0)),
      pixels_(static_cast<std::size_t>(width_) * height_, fill) {}

// The image is reset first, so a failed load leaves it empty.
bool CRgbaImage::Load(const std::string& path) {
    *this = CRgbaImage();
    cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
    // On failure cairo returns an error surface rather than null, and that surface is still
    // destroyed.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return false;
    }
    const cairo_format_t format = cairo_image_surface_get_format(surface);
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    // Only the two 32-bit formats are unpacked; any other format makes the load fail.
    if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) {
        cairo_surface_destroy(surface);
        return false;
    }
    CRgbaImage image(width, height);
    for (int y = 0; y < height; ++y) {
        // Rows are addressed by stride, which can exceed four bytes per pixel.
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t word = row[x];
            // Cairo keeps alpha in the top byte of a native-endian word. In RGB24 that byte is
            // unused, so those pixels are taken as opaque.
            const unsigned a = format == CAIRO_FORMAT_RGB24 ? 255u : word >> 24;
            // Undoes premultiplication with rounding: 64 at alpha 128 gives (64·255+64)/128 = 128.
            // The result is capped at 255, and alpha 0 gives black.
            const auto channel = [a](unsigned premultiplied) {
                return static_cast<std::uint8_t>(a == 0 ? 0 : std::min(255u, (premultiplied * 255 + a / 2) / a));
            };
            image.Set(x, y,
                      {channel((word >> 16) & 0xFF), channel((word >> 8) & 0xFF), channel(word & 0xFF),
                       static_cast<std::uint8_t>(a)});
        }
    }
    // The pixel data belongs to the surface, so the surface is destroyed only after everything is
    // copied.
    cairo_surface_destroy(surface);
    *this = std::move(image);
    return true;
}

bool CRgbaImage::Save(const std::string& path) const {
    if (Empty()) {
        return false;
    }
    std::error_code ec;
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) {
        // A failed directory creation only fills ec. Writing then fails, and Save returns false.
        std::filesystem::create_directories(parent, ec);
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height_; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < width_; ++x) {
            const Rgba8 p = At(x, y);
            // Premultiplies with rounding: red 200 at alpha 128 gives (25600+127)/255 = 100.
            const auto pre = [&p](unsigned channel) { return (channel * p.a + 127) / 255; };
            row[x] = (static_cast<std::uint32_t>(p.a) << 24) | (pre(p.r) << 16) | (pre(p.g) << 8) | pre(p.b);
        }
    }
    // Cairo needs this call after its pixel data has been written directly.
    cairo_surface_mark_dirty(surface);
    const bool saved = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return saved;
}

// Composites the straight-alpha pixels over an opaque background, so alpha 0 gives the background
// and the result is fully opaque.
CRgbaImage CRgbaImage::Over(Rgba8 background) const {
    CRgbaImage out(width_, height_);
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            const Rgba8 p = At(x, y);
            const auto blend = [&p](unsigned top, unsigned bottom) {
                return static_cast<std::uint8_t>((top * p.a + bottom * (255 - p.a) + 127) / 255);
            };
            out.Set(x, y, {blend(p.r, background.r), blend(p.g, background.g), blend(p.b, background.b), 255});
        }
    }
    return out;
}

CRgbaImage CRgbaImage::Crop(int x, int y, int width, int height) const {
    // The rectangle is clamped into the image. On a 10-wide image, x -5 with width 20 keeps
    // columns 0..9, and a rectangle wholly outside gives an empty image.
    const int left = std::clamp(x, 0, width_);
    const int top = std::clamp(y, 0, height_);
    const int right = std::clamp(x + width, left, width_);
    const int bottom = std::clamp(y + height, top, height_);
    CRgbaImage out(right - left, bottom - top);
    for (int row = top; row < bottom; ++row) {
        for (int column = left; column < right; ++column) {
            out.Set(column - left, row - top, At(column, row));
        }
    }
    return out;
}
