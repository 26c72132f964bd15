// The consent line under the install button: check box, sentence, privacy
// link, "and", licence link and tail, centred on one line when it fits in the
// 600-pixel window, else on two.
#pragma once

#include "ui/toolkit/ui_types.h"

class CPaintManager;

// Measured text sizes of the five parts (width 0 for an empty tail).
struct ConsentTextSizes {
    UiSize agree;
    UiSize privacy;
    UiSize conjunction;
    UiSize eula;
    UiSize tail;
};

// Where each part goes, in window client coordinates.
struct ConsentLinePlacement {
    int totalWidth = 0;
    int firstLineWidth = 0;
    int secondLineWidth = 0; // 0: one line
    bool privacyOnFirstLine = false;
    bool tailVisible = false;
    UiRect checkBox;
    UiRect agree;
    UiRect privacy;
    UiRect conjunction;
    UiRect eula;
    UiRect tail;
};

class CConsentLineLayout {
public:
    // The placement for these text sizes.
    static ConsentLinePlacement Compute(const ConsentTextSizes& sizes);
    // Measures the texts of cbx_agree's companions in their fonts, colours
    // them grey and places them. False (nothing changed) when a part other
    // than the tail is missing from the window.
    static bool Apply(CPaintManager& manager);
};
