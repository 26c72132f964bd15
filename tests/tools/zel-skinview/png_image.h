// A decoded PNG for pixel checks in tests (cairo's ARGB32, premultiplied).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/toolkit/ui_types.h"

class CPngImage {
public:
    // Decodes the file; Valid() is false when it is not a readable PNG.
    explicit CPngImage(const std::string& path);
    // Writes a solid-colour PNG (for test skins); false on failure.
    static bool WriteSolid(const std::string& path, int width, int height, std::uint32_t argb);

    bool Valid() const { return width_ > 0; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    // 0xAARRGGBB (premultiplied); 0 outside the image.
    std::uint32_t Pixel(int x, int y) const;
    // How many pixels of the rectangle differ between the two images.
    static int DifferingPixels(const CPngImage& a, const CPngImage& b, const UiRect& rect);

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint32_t> pixels_;
};
