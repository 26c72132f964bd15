// An image attribute value: a bare file name, or key='value' pairs
// (file, res, restype, corner, dest) separated by blanks.
#pragma once

#include <string>
#include <string_view>

#include "ui/toolkit/ui_types.h"

struct SkinImage {
    std::wstring file;    // file in the skin archive; empty when res is used
    int resId = 0;        // executable resource id (with resType), 0 = none
    std::wstring resType; // "PNG"
    UiRect corner;        // nine-grid margins; all 0 = plain stretch
    UiRect dest;          // where in the control to draw; meaningful when hasDest
    bool hasDest = false;
    bool IsEmpty() const { return file.empty() && resId == 0; }
    bool operator==(const SkinImage&) const = default;
};

// Parses an image attribute value. False (image left empty) when the value is
// malformed; an empty value gives an empty image and true.
bool ParseSkinImage(std::wstring_view value, SkinImage& image);
