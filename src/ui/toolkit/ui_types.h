// Geometry and colour values of the skinned-control toolkit, in client pixels.
#pragma once

#include <cstdint>

struct UiPoint {
    int x = 0;
    int y = 0;
    bool operator==(const UiPoint&) const = default;
};

struct UiSize {
    int cx = 0;
    int cy = 0;
    bool operator==(const UiSize&) const = default;
};

struct UiRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    bool Contains(UiPoint p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    bool operator==(const UiRect&) const = default;
};

// 0xAARRGGBB. 0 means "no colour" wherever a colour is optional.
using ArgbColour = std::uint32_t;

enum class TextAlign { Left, Center, Right };
