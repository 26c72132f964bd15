// GDK key symbols to virtual key codes.
#include "ui/toolkit/key_translator.h"

#include <gdk/gdk.h>

// Named keys are looked up first; anything not listed falls through to the ranges below, and a key
// in none of them gives 0.
WPARAM CKeyTranslator::VirtualKey(unsigned int keyval) {
    switch (keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
        return VK_RETURN;
    case GDK_KEY_Escape:
        return VK_ESCAPE;
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab:
        return VK_TAB;
    case GDK_KEY_space:
        return VK_SPACE;
    case GDK_KEY_BackSpace:
        return 0x08;
    case GDK_KEY_Delete:
        return 0x2E;
    case GDK_KEY_Home:
        return 0x24;
    case GDK_KEY_End:
        return 0x23;
    case GDK_KEY_Left:
        return 0x25;
    case GDK_KEY_Up:
        return 0x26;
    case GDK_KEY_Right:
        return 0x27;
    case GDK_KEY_Down:
        return 0x28;
    default:
        break;
    }
    // The twelve function keys are contiguous in GDK and map to consecutive codes from 0x70. For
    // example, F5 is four past F1 and gives 0x74.
    if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F12) {
        return 0x70 + (keyval - GDK_KEY_F1);
    }
    // Lower-case letters fold to their upper-case code, so 'c' and 'C' give the same key, 'C'.
    if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) {
        return 'A' + (keyval - GDK_KEY_a);
    }
    // GDK's symbols for A-Z and 0-9 equal their ASCII codes, so they are passed through unchanged.
    if ((keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z) || (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9)) {
        return keyval;
    }
    return 0;
}
