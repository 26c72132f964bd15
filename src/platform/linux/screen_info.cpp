// The main screen's size from GDK's default display.
#include "platform/screen_info.h"

#include <gdk/gdk.h>

ScreenSize GetScreenSize() {
    // Only a display that the toolkit already opened is asked: opening one here
    // could block or fail on a machine without a desktop.
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) {
        return {};
    }
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) {
        monitor = gdk_display_get_monitor(display, 0);
    }
    if (monitor == nullptr) {
        return {};
    }
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    return {area.width * scale, area.height * scale};
}
