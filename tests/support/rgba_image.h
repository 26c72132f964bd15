// An image as 8-bit red, green, blue and alpha per pixel, read from and
// written to PNG files; for comparing screenshots with committed renders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Rgba8 {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 255;
    bool operator==(const Rgba8&) const = default;
};

class CRgbaImage {
public:
    CRgbaImage() = default;
    CRgbaImage(int width, int height, Rgba8 fill = {});

    // Reads a PNG file; false (and an empty image) when it cannot be read.
    bool Load(const std::string& path);
    // Writes a PNG file, creating its folder; false when it cannot be written.
    bool Save(const std::string& path) const;

    int Width() const { return width_; }
    int Height() const { return height_; }
    bool Empty() const { return width_ == 0 || height_ == 0; }
    Rgba8 At(int x, int y) const { return pixels_[static_cast<std::size_t>(y) * width_ + x]; }
    void Set(int x, int y, Rgba8 pixel) { pixels_[static_cast<std::size_t>(y) * width_ + x] = pixel; }
    // This image drawn over a plain colour: every pixel opaque.
    CRgbaImage Over(Rgba8 background) const;
    // A part of the image (clipped to it).
    CRgbaImage Crop(int x, int y, int width, int height) const;

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<Rgba8> pixels_;
};
