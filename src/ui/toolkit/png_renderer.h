// Draws a toolkit window's top-level into PNG bytes with the same drawing code
// that paints it on the screen.
#pragma once

#include <string>

#include "ui/toolkit/ui_types.h"

typedef struct _GtkWidget GtkWidget;

class CPngRenderer {
public:
    // Renders toplevel, whose client area of size client lies margin pixels in
    // from each side, to PNG: the client area alone, or with the margin (the
    // shadow) around it when withShadow. The widget must be drawable.
    static std::string Render(GtkWidget* toplevel, UiSize client, int margin, bool withShadow);
};
