// Finds a small picture (a skin image, e.g. a check box or a button's left
// end) in a screenshot: where a control ended up that the window placed by
// measuring its texts, or a dialog's button after its layout grew.
#pragma once

#include <vector>

#include "tests/support/rgba_image.h"

struct FoundAt {
    int x = 0;
    int y = 0;
};

class CImageLocator {
public:
    // Every top-left position, row by row, where each pixel of needle is within
    // tolerance (per channel) of the haystack's; matches overlapping an earlier
    // one are left out. Only the needle's opaque pixels (alpha 250 and more)
    // are compared: the others show what lies beneath.
    static std::vector<FoundAt> FindAll(const CRgbaImage& haystack, const CRgbaImage& needle, int tolerance);
};
