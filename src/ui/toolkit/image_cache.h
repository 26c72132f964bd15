// Decoded skin images: PNG files of the skin archive and PNG resources of the
// executable, decoded once per window. A missing or undecodable image is
// reported once and draws nothing.
#pragma once

#include <map>
#include <string>

#include "ui/toolkit/skin_image.h"

typedef struct _cairo_surface cairo_surface_t;

class CImageCache {
public:
    CImageCache() = default;
    ~CImageCache();
    CImageCache(const CImageCache&) = delete;
    CImageCache& operator=(const CImageCache&) = delete;

    // The decoded image, owned by the cache; null when the image is empty or the
    // image cannot be had (reported through CSkinFaults the first time).
    cairo_surface_t* Get(const SkinImage& image);

    // The largest width and height accepted: a skin image is small, and the
    // decoder allocates the size the header declares before reading any pixel.
    static constexpr unsigned kMaxImageSide = 4096;

    // Decodes PNG bytes; null when they are not a PNG image or declare a side
    // longer than kMaxImageSide.
    static cairo_surface_t* DecodePng(const std::string& bytes);

private:
    std::map<std::wstring, cairo_surface_t*> images_; // null: known to be unusable
};
