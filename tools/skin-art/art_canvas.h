// A small drawing surface for the skin's images: an ARGB cairo image with
// the shapes the skin uses (rounded rectangles, pills, strokes, gradients,
// text) and PNG output.
#pragma once

#include <cairo.h>

#include <initializer_list>
#include <string>

// An sRGB colour with alpha, components 0..1.
struct Rgba {
    double r = 0;
    double g = 0;
    double b = 0;
    double a = 1;
};

// "#rrggbb" with an alpha.
Rgba Hex(const char* rrggbb, double alpha = 1.0);

class CArtCanvas {
public:
    CArtCanvas(int width, int height);
    ~CArtCanvas();
    CArtCanvas(const CArtCanvas&) = delete;
    CArtCanvas& operator=(const CArtCanvas&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }
    cairo_t* Cr() const { return cr_; }

    // Path helpers (the path is left in the context).
    void RoundedRectPath(double x, double y, double w, double h, double radius);
    void CirclePath(double cx, double cy, double radius);

    void FillRoundedRect(double x, double y, double w, double h, double radius, Rgba colour);
    // A one-pixel-aligned border inside the rectangle.
    void StrokeRoundedRect(double x, double y, double w, double h, double radius, double lineWidth, Rgba colour);
    // Fills the current path with a vertical gradient from top to bottom.
    void FillPathVertical(double y0, Rgba top, double y1, Rgba bottom);
    void FillCircle(double cx, double cy, double radius, Rgba colour);
    // A soft shadow under a rounded rectangle: stacked translucent outlines.
    void SoftShadow(double x, double y, double w, double h, double radius, double spread, double alpha);

    // Open polyline with round caps and joins.
    void Polyline(std::initializer_list<double> xy, double lineWidth, Rgba colour);

    // One line of text with its left edge at x and its vertical centre at cy;
    // returns the text width in pixels.
    double Text(const std::string& utf8, const char* fontDescription, double x, double cy, Rgba colour);

    // The image as PNG bytes; empty when cairo could not encode it.
    std::string PngBytes() const;

private:
    int width_;
    int height_;
    cairo_surface_t* surface_;
    cairo_t* cr_;
};
