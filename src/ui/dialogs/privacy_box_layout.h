// Where the privacy box puts its title, text, the two links with the "and"
// between them, its tail and its buttons, and how tall it grows, from the
// measured one-line widths of the texts. Lines of text hold 195 pixels and
// are 20 high. Pure arithmetic: no window needed.
#pragma once

#include "ui/toolkit/ui_types.h"

struct PrivacyBoxWidths {
    int title = 0;
    int tip = 0;
    int privacy = 0;     // the privacy link
    int conjunction = 0; // "and"
    int eula = 0;        // the licence link
    int tail = 0;        // 0: no tail
};

struct PrivacyBoxPlacement {
    int titleLines = 0;
    int tipLines = 0;
    int linkLines = 0; // the links and "and" on 1, 2 or 3 lines
    int tailLines = 0;
    UiRect title;
    UiRect tip;
    UiRect privacy;
    UiRect conjunction;
    UiRect eula;
    bool tailVisible = false;
    UiRect tail;
    UiRect agree;    // btn_agree_install's top-left (size from the skin)
    UiRect notAgree; // btn_not_agree's
    UiSize size;
};

class CPrivacyBoxLayout {
public:
    static constexpr int kWidth = 248;
    static constexpr int kLineWidth = 195;
    static constexpr int kLineHeight = 20;

    // agreeSize, notAgreeSize: the skin's sizes of the two buttons.
    static PrivacyBoxPlacement Compute(const PrivacyBoxWidths& widths, UiSize agreeSize, UiSize notAgreeSize);
};
