// Where the message box puts its title, icon, text and buttons, and how big
// it grows, from the measured text heights and the skin's own positions.
// Pure arithmetic: no window needed.
#pragma once

#include <string>

#include "ui/toolkit/ui_types.h"

struct MessageBoxInput {
    int type = 0;           // kBox*
    bool showClose = false; // the box offers its close button
    int titleHeight = 0;    // the title wrapped within 200 pixels in the large font (plain type only)
    bool hasContent = false;
    int contentHeight = 0; // the content wrapped within 200 pixels
    bool hasOk = false;
    bool hasCancel = false;
    // The skin's positions (client coordinates).
    UiRect contentPos;
    UiRect okPos;
    UiRect cancelPos;
};

struct MessageBoxPlacement {
    std::wstring icon;       // the icon image file; empty: no icon
    bool plainTitle = false; // the title is centred across the box in font 4 at titlePos
    UiRect titlePos;
    UiRect contentPos; // contentVisible: where the text goes
    bool contentVisible = false;
    UiRect okPos;
    bool okVisible = false;
    UiRect cancelPos;
    bool cancelVisible = false;
    bool closeVisible = false;
    UiSize size;
};

class CMessageBoxLayout {
public:
    static constexpr int kWidth = 248;
    static constexpr int kTextWidth = 200;
    static constexpr int kPlainTitleFont = 4;

    static MessageBoxPlacement Compute(const MessageBoxInput& input);
};
