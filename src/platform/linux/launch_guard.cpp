// As root, the toolkit never opens an address or a file in another program: GTK
// and GIO would start the desktop's handler for it as root. This file defines
// their "open with the default handler" entry points, exported from every
// executable that links the platform layer (see the platform's CMakeLists), so
// that the libraries' calls come here first. Another user's process forwards
// them to the libraries' own.
#include <dlfcn.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include "platform/platform_log.h"

namespace {

template <typename Function> Function Next(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

bool Refused(const char* uri, GError** error) {
    PlatformLog(1, "[ERROR] platform, not opening as root=[%s]", uri != nullptr ? uri : "");
    g_set_error(error, G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "not opened as root");
    return false;
}

} // namespace

extern "C" {

gboolean g_app_info_launch_default_for_uri(const char* uri, GAppLaunchContext* context, GError** error) {
    using Launch = gboolean (*)(const char*, GAppLaunchContext*, GError**);
    static const Launch next = Next<Launch>("g_app_info_launch_default_for_uri");
    if (::geteuid() == 0 || next == nullptr) {
        return Refused(uri, error);
    }
    return next(uri, context, error);
}

void g_app_info_launch_default_for_uri_async(const char* uri, GAppLaunchContext* context, GCancellable* cancellable,
                                             GAsyncReadyCallback callback, gpointer user_data) {
    using Launch = void (*)(const char*, GAppLaunchContext*, GCancellable*, GAsyncReadyCallback, gpointer);
    static const Launch next = Next<Launch>("g_app_info_launch_default_for_uri_async");
    if (::geteuid() != 0 && next != nullptr) {
        next(uri, context, cancellable, callback, user_data);
        return;
    }
    Refused(uri, nullptr);
    // The caller's finish call reads the failure from the task.
    g_task_report_new_error(nullptr, callback, user_data,
                            reinterpret_cast<gpointer>(&g_app_info_launch_default_for_uri_async), G_IO_ERROR,
                            G_IO_ERROR_PERMISSION_DENIED, "not opened as root");
}

gboolean gtk_show_uri_on_window(GtkWindow* parent, const char* uri, guint32 timestamp, GError** error) {
    using Show = gboolean (*)(GtkWindow*, const char*, guint32, GError**);
    static const Show next = Next<Show>("gtk_show_uri_on_window");
    if (::geteuid() == 0 || next == nullptr) {
        return Refused(uri, error);
    }
    return next(parent, uri, timestamp, error);
}

gboolean gtk_show_uri(GdkScreen* screen, const gchar* uri, guint32 timestamp, GError** error) {
    using Show = gboolean (*)(GdkScreen*, const gchar*, guint32, GError**);
    static const Show next = Next<Show>("gtk_show_uri");
    if (::geteuid() == 0 || next == nullptr) {
        return Refused(uri, error);
    }
    return next(screen, uri, timestamp, error);
}

} // extern "C"
