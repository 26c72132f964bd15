// Expected image attribute values for the toolkit tests.
#pragma once

#include "ui/toolkit/image_spec.h"

// Any field a caller does not name keeps its ImageSpec default. Only ImageWithDest sets dest and
// hasDest.
inline ImageSpec Image(const wchar_t* file, int resId = 0, const wchar_t* resType = L"", UiRect corner = {}) {
    ImageSpec spec;
    spec.file = file;
    spec.resId = resId;
    spec.resType = resType;
    spec.corner = corner;
    return spec;
}

// Sets hasDest along with dest, matching what a parsed dest='…' produces.
inline ImageSpec ImageWithDest(const wchar_t* file, UiRect dest) {
    ImageSpec spec = Image(file);
    spec.dest = dest;
    spec.hasDest = true;
    return spec;
}
