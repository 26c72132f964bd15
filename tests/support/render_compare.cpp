// Per-pixel comparison with a channel tolerance, a differing share and masks.
#include "tests/support/render_compare.h"

#include <algorithm>
#include <cstdlib>

namespace {

// A pixel is masked when it lies inside any rectangle. Rectangles may overlap or reach past the
// image.
bool Masked(const CompareOptions& options, int x, int y) {
    return std::any_of(options.masks.begin(), options.masks.end(),
                       [x, y](const MaskRect& mask) { return mask.Contains(x, y); });
}

// Returns the largest difference over all four channels, alpha included. A difference of 10 in red
// and 30 in alpha gives 30.
int ChannelDistance(Rgba8 a, Rgba8 b) {
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b), std::abs(a.a - b.a)});
}

} // namespace

// Gives, for example, "12 of 7680 pixels differ (largest channel difference 40)".
std::string CompareResult::Describe() const {
    if (!sameSize) {
        return "the sizes differ";
    }
    return std::to_string(differing) + " of " + std::to_string(compared) +
           " pixels differ (largest channel difference " + std::to_string(worstChannel) + ")";
}

CompareResult CRenderCompare::Compare(const CRgbaImage& actual, const CRgbaImage& expected,
                                      const CompareOptions& options) {
    CompareResult result;
    // An empty actual image counts as a size mismatch, so two empty images never match.
    result.sameSize = !actual.Empty() && actual.Width() == expected.Width() && actual.Height() == expected.Height();
    if (!result.sameSize) {
        return result;
    }
    for (int y = 0; y < actual.Height(); ++y) {
        for (int x = 0; x < actual.Width(); ++x) {
            if (Masked(options, x, y)) {
                continue;
            }
            ++result.compared;
            const int distance = ChannelDistance(actual.At(x, y), expected.At(x, y));
            result.worstChannel = std::max(result.worstChannel, distance);
            // The test is strictly greater, so a distance equal to the tolerance, such as 24 at
            // the default, still passes.
            if (distance > options.channelTolerance) {
                ++result.differing;
            }
        }
    }
    // compared is raised to at least 1, so a fully masked image matches. A 100×100 image without
    // masks may have up to 20 differing pixels at the default 0.002.
    result.matches = static_cast<double>(result.differing) <=
                     options.allowedFraction * static_cast<double>(std::max<long long>(result.compared, 1));
    return result;
}

CRgbaImage CRenderCompare::Diff(const CRgbaImage& actual, const CRgbaImage& expected, const CompareOptions& options) {
    // The picture takes actual's size. Pixels outside expected show actual's colour faded and are
    // marked red.
    CRgbaImage diff(actual.Width(), actual.Height(), {255, 255, 255, 255});
    for (int y = 0; y < actual.Height(); ++y) {
        for (int x = 0; x < actual.Width(); ++x) {
            const bool inside = x < expected.Width() && y < expected.Height();
            const Rgba8 base = inside ? expected.At(x, y) : actual.At(x, y);
            // Fades each channel into 192..255: 0 becomes 192 and 255 stays 255.
            const auto fade = [](std::uint8_t channel) { return static_cast<std::uint8_t>(192 + channel / 4); };
            Rgba8 pixel{fade(base.r), fade(base.g), fade(base.b), 255};
            if (Masked(options, x, y)) {
                // In masked pixels red and green are scaled to three quarters and blue is set to
                // 255. The mask takes precedence over red marking.
                pixel = {static_cast<std::uint8_t>(pixel.r * 3 / 4), static_cast<std::uint8_t>(pixel.g * 3 / 4), 255,
                         255};
            } else if (!inside || ChannelDistance(actual.At(x, y), expected.At(x, y)) > options.channelTolerance) {
                pixel = {230, 0, 0, 255};
            }
            diff.Set(x, y, pixel);
        }
    }
    return diff;
}
