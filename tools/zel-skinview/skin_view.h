// What zel-skinview does with its options: choose the skin archive, build the
// window off screen, apply the settings and texts, render and write the PNG.
#pragma once

#include <string>

#include "skin_view_options.h"

class CSkinView {
public:
    // 0 when the PNG was written; 1 when the skin, a setting or the output
    // failed (the reason is on standard error).
    static int Run(const SkinViewOptions& options);
};
