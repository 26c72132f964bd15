// Rendering a top-level into an ARGB image surface and encoding it as PNG.
#include "ui/toolkit/png_renderer.h"

#include <algorithm>
#include <gtk/gtk.h>

namespace {

// Cairo's PNG stream callback: appends each chunk to the std::string given as closure and always
// reports success, so the encoder runs to the end.
cairo_status_t AppendPng(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

} // namespace

std::string CPngRenderer::Render(GtkWidget* toplevel, UiSize client, int margin, bool withShadow) {
    std::string png;
    const int kept = withShadow ? margin : 0;
    const int width = client.cx + 2 * kept;
    const int height = client.cy + 2 * kept;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(width, 1), std::max(height, 1));
    cairo_t* cr = cairo_create(surface);
    // Without the shadow kept is 0 and the origin shifts by minus margin, so the client area lands
    // at (0,0). For example, margin 8 cuts the 8-pixel shadow ring off every side of the image.
    cairo_translate(cr, kept - margin, kept - margin);
    gtk_widget_draw(toplevel, cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_write_to_png_stream(surface, &AppendPng, &png);
    cairo_surface_destroy(surface);
    return png;
}
