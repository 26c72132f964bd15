// Expected image attribute values for the toolkit tests.
#pragma once

#include "ui/toolkit/skin_image.h"

// Builds expected SkinImage values. Image sets the file, resource id, resource type and corner;
// ImageWithDest adds a dest rectangle and sets hasDest.
inline SkinImage Image(const wchar_t* file, int resId = 0, const wchar_t* resType = L"", UiRect corner = {}) {
    SkinImage image;
    image.file = file;
    image.resId = resId;
    image.resType = resType;
    image.corner = corner;
    return image;
}

inline SkinImage ImageWithDest(const wchar_t* file, UiRect dest) {
    SkinImage image = Image(file);
    image.dest = dest;
    image.hasDest = true;
    return image;
}
