// The catalogue of the skin's images: each one's file name, size and drawing.
#pragma once

#include <functional>
#include <string>
#include <vector>

class CArtCanvas;

struct SkinImage {
    std::string file; // file name
    bool resource;    // true: an executable resource (resources/images), false: a skin archive member
    int width;
    int height;
    std::function<void(CArtCanvas&)> draw;
};

// Every image the skin files and the executable's resources name.
std::vector<SkinImage> SkinImages();
