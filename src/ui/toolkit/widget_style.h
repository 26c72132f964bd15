// CSS for the real widgets of skinned controls: the desktop theme's
// backgrounds, borders and minimum sizes are removed (the skin paints the
// control), and the text widgets take their font and colours from the skin.
#pragma once

#include <string>

#include "ui/toolkit/skin_font.h"
#include "ui/toolkit/ui_types.h"

typedef struct _GtkWidget GtkWidget;

class CWidgetStyle {
public:
    // Marks a widget as skinned; the first call installs the screen-wide rules.
    static void MarkSkinned(GtkWidget* widget);
    // The rules of one text widget: font, text colour and padding.
    static std::string TextWidgetCss(const SkinFont& font, ArgbColour textColour, const UiRect& padding);
    // Replaces the widget's own rules.
    static void Apply(GtkWidget* widget, const std::string& css);
};
