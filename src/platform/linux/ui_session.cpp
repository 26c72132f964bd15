// GTK start-up, the start-up error box and termination signals on the GLib loop.
#include "platform/ui_session.h"

#include <csignal>
#include <cstdio>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include "platform/linux/module_guard.h"
#include "platform/linux/toolkit_environment.h"
#include "platform/text_convert.h"

namespace {
// Once GTK has started, later calls return at once; after a failure the next call tries again.
bool g_uiReady = false;
void (*g_terminationHandler)() = nullptr;

gboolean OnTerminationSignal(gpointer) {
    if (g_terminationHandler) {
        g_terminationHandler();
    }
    // Keeping the source makes each later SIGINT, SIGTERM or SIGHUP call the handler again.
    return G_SOURCE_CONTINUE;
}
} // namespace

bool InitUiToolkit() {
    if (!g_uiReady) {
        // As root, GTK and the libraries below it must not load modules or read
        // settings that the desktop user's environment names.
        CToolkitEnvironment::PrepareForRoot();
        g_uiReady = gtk_init_check(nullptr, nullptr) == TRUE;
        // Removed whether or not GTK started; PrepareForRoot must come before gtk_init_check so
        // that GTK sees the replaced environment.
        CToolkitEnvironment::RemoveDisplayCookieCopy();
        if (g_uiReady) {
            CModuleGuard::PinToolkitSettings();
        }
    }
    return g_uiReady;
}

void ShowStartupErrorBox(const std::wstring& text, const std::wstring& caption) {
    const std::string message = WideToUtf8(text);
    const std::string title = WideToUtf8(caption);
    // Without a display, the error goes to stderr as "caption: text".
    if (!InitUiToolkit()) {
        std::fprintf(stderr, "%s: %s\n", title.c_str(), message.c_str());
        return;
    }
    // Passing the message through "%s" keeps any percent signs in it from being read as format
    // directives.
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    // Handles the events left after the destroy, so the dialog is gone from the screen before
    // returning.
    while (gtk_events_pending()) {
        gtk_main_iteration();
    }
}

void SetTerminationHandler(void (*handler)()) {
    // The signal sources are added only when no handler was set before; later calls just swap the
    // function those sources call.
    const bool first = g_terminationHandler == nullptr;
    g_terminationHandler = handler;
    if (first && handler) {
        g_unix_signal_add(SIGINT, &OnTerminationSignal, nullptr);
        g_unix_signal_add(SIGTERM, &OnTerminationSignal, nullptr);
        g_unix_signal_add(SIGHUP, &OnTerminationSignal, nullptr);
    }
}
