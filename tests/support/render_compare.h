// A screenshot compared with its committed render: a pixel differs when one
// of its channels differs by more than a tolerance (anti-aliasing and font
// hinting move channels a little); the two match when at most a small share of
// pixels differ, outside the masked rectangles (text that changes from run to
// run: percentages, paths, times). The image sizes must be equal.
#pragma once

#include <string>
#include <vector>

#include "tests/support/rgba_image.h"

struct MaskRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool Contains(int px, int py) const { return px >= x && py >= y && px < x + width && py < y + height; }
};

struct CompareOptions {
    int channelTolerance = 24;      // per channel, 0..255
    double allowedFraction = 0.002; // of the unmasked pixels
    std::vector<MaskRect> masks;
};

struct CompareResult {
    bool sameSize = false;
    long long compared = 0;  // unmasked pixels
    long long differing = 0; // of those, pixels beyond the tolerance
    int worstChannel = 0;    // the largest channel difference seen
    bool matches = false;
    std::string Describe() const;
};

class CRenderCompare {
public:
    static CompareResult Compare(const CRgbaImage& actual, const CRgbaImage& expected, const CompareOptions& options);
    // A picture of the differences: the expected image faded, differing pixels
    // in red, masked rectangles tinted blue. Sized as actual when the sizes differ.
    static CRgbaImage Diff(const CRgbaImage& actual, const CRgbaImage& expected, const CompareOptions& options);
};
