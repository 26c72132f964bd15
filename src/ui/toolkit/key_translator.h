// Translates the display's key symbols into the virtual key codes that the
// windows' key filter and hooks exchange.
#pragma once

#include "ui/toolkit/window_messages.h"

class CKeyTranslator {
public:
    // The virtual key of a GDK key symbol; 0 for a key the hooks are not told of
    // (modifiers, punctuation, text in other scripts: those go to the widget).
    static WPARAM VirtualKey(unsigned int keyval);
};
