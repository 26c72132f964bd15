// Brute-force template search with an early exit per position.
#include "tests/support/image_locator.h"

#include <cstdlib>

namespace {

// Only red, green and blue are compared; alpha is left out here because FindAll uses the needle's
// alpha to decide whether a pixel counts at all.
bool Near(Rgba8 a, Rgba8 b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

} // namespace

std::vector<FoundAt> CImageLocator::FindAll(const CRgbaImage& haystack, const CRgbaImage& needle, int tolerance) {
    std::vector<FoundAt> found;
    // An empty needle, or one larger than the haystack in either direction, gives no positions.
    // This keeps it from matching everywhere or reading outside the haystack.
    if (needle.Empty() || needle.Width() > haystack.Width() || needle.Height() > haystack.Height()) {
        return found;
    }
    for (int y = 0; y + needle.Height() <= haystack.Height(); ++y) {
        for (int x = 0; x + needle.Width() <= haystack.Width(); ++x) {
            bool overlaps = false;
            // A candidate is skipped when it is less than one needle width and one needle height
            // away from a kept match. With a 10×8 needle found at (5,3), (14,10) is skipped but
            // (15,3) is tried.
            for (const FoundAt& at : found) {
                overlaps = overlaps || (std::abs(at.x - x) < needle.Width() && std::abs(at.y - y) < needle.Height());
            }
            if (overlaps) {
                continue;
            }
            bool match = true;
            for (int ny = 0; match && ny < needle.Height(); ++ny) {
                for (int nx = 0; match && nx < needle.Width(); ++nx) {
                    const Rgba8 want = needle.At(nx, ny);
                    // Needle pixels with alpha below 250 match anything. The loop conditions stop
                    // at the first mismatch.
                    match = want.a < 250 || Near(haystack.At(x + nx, y + ny), want, tolerance);
                }
            }
            if (match) {
                found.push_back({x, y});
            }
        }
    }
    return found;
}
