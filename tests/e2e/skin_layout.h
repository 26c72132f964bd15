// The positions the skin files give their controls ("pos" of each named
// element, window coordinates for the floating controls of the shipped
// skins), read from the source tree: where the tests click and what they mask.
#pragma once

#include <map>
#include <string>

#include "tests/support/render_compare.h"

class CSkinLayout {
public:
    // Reads the named elements of a skin file; false when it cannot be read.
    bool Load(const std::string& path);
    // The control's rectangle; a test fails when the skin lacks it.
    MaskRect Rect(const std::string& name) const;
    bool Has(const std::string& name) const { return rects_.count(name) != 0; }

private:
    std::string path_;
    std::map<std::string, MaskRect> rects_;
};
