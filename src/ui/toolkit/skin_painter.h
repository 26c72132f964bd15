// Paints controls from their skin attributes with cairo: background colour
// and image, the state image of the control's state (nine-grid corners and
// dest rectangles), the text with its font, colour, alignment, padding and
// markup, the border; and the window's drop shadow.
#pragma once

#include "ui/toolkit/ui_types.h"

class CControl;
class CImageCache;
class CPaintManager;
struct SkinImage;
struct WindowAttributes;
typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

// What the widget shows now (the user's pointer and keyboard).
struct PaintState {
    bool hot = false;
    bool pushed = false;
    bool focused = false;
    bool disabled = false;
    bool selected = false;
};

class CSkinPainter {
public:
    CSkinPainter(const CPaintManager& manager, CImageCache& images) : manager_(manager), images_(images) {}

    // Paints a control into rect (the coordinates cr draws the control in).
    void PaintControl(cairo_t* cr, const CControl& control, const UiRect& rect, const PaintState& state);
    // Draws an image attribute into rect: its dest rectangle (relative to
    // rect) when given, nine-grid when it has corners. A missing image draws nothing.
    void DrawImage(cairo_t* cr, const SkinImage& image, const UiRect& rect);

    // Stretches surface into target keeping the corner margins unscaled.
    static void DrawNineGrid(cairo_t* cr, cairo_surface_t* surface, const UiRect& corner, const UiRect& target);
    static void FillColour(cairo_t* cr, ArgbColour colour, const UiRect& rect);
    // The drop shadow around client (window coordinates), never under it.
    static void DrawShadow(cairo_t* cr, const WindowAttributes& window, const UiRect& client);
    // How far the shadow reaches beyond the client area on every side.
    static int ShadowMargin(const WindowAttributes& window);

private:
    void PaintStateImage(cairo_t* cr, const CControl& control, const UiRect& rect, const PaintState& state);
    void PaintText(cairo_t* cr, const CControl& control, const UiRect& rect, const PaintState& state);

    const CPaintManager& manager_;
    CImageCache& images_;
};
