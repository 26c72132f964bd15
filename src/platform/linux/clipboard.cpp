// Clipboard text through GTK, when a display can be opened.
#include "platform/clipboard.h"

#include <gtk/gtk.h>

#include "platform/ui_session.h"

std::string GetClipboardText() {
    if (!InitUiToolkit()) {
        return {};
    }
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gchar* text = clipboard ? gtk_clipboard_wait_for_text(clipboard) : nullptr;
    if (text == nullptr) {
        return {};
    }
    std::string result(text);
    g_free(text);
    return result;
}
