// The attributes of a layout file's root Window element.
#pragma once

#include <string>

#include "ui/toolkit/skin_image.h"
#include "ui/toolkit/ui_types.h"

struct WindowAttributes {
    UiSize size{500, 400};  // initial client size
    UiRect caption;         // drag band; all 0 = none
    ArgbColour bkcolor = 0; // background; 0 = none (transparent)
    bool bktrans = false;
    bool showShadow = false;
    ArgbColour shadowColour = 0xFF000000;
    int shadowDarkness = 25; // 0..255, alpha of the darkest shadow pixel
    int shadowSize = 6;      // pixels around the client area
    UiPoint shadowPosition{0, 2};
    UiRect shadowCorner;
    SkinImage layeredImage;
    int layeredOpacity = 255;
    bool layered = false; // layeredimage or layeredopacity was given
};
