// Focus and text direction of a skinned window, from GTK.
#include "ui/toolkit/window_desktop.h"

#include <gtk/gtk.h>

#include "ui/toolkit/widget_host.h"
#include "ui/toolkit/window_base.h"

namespace {

// Walks from the root control's widget up to its GTK top-level. It returns null before Create,
// after the window's widgets are gone, or when the root control has no widget. The const_cast is
// there only because PaintManager() is not const.
GtkWidget* TopLevel(const CWindowBase& window) {
    const CWidgetHost* host = window.WidgetHost();
    CControl* root = const_cast<CWindowBase&>(window).PaintManager().GetRoot();
    if (host == nullptr || root == nullptr) {
        return nullptr;
    }
    GtkWidget* widget = host->WidgetOf(*root);
    return widget ? gtk_widget_get_toplevel(widget) : nullptr;
}

// Sets the direction on this widget and then, recursively, on every child. forall also reaches a
// container's internal children. The direction rides in the gpointer because the lambda has no
// captures and has to convert to a plain C callback.
void SetDirectionTree(GtkWidget* widget, GtkTextDirection direction) {
    gtk_widget_set_direction(widget, direction);
    if (GTK_IS_CONTAINER(widget)) {
        gtk_container_forall(
            GTK_CONTAINER(widget),
            [](GtkWidget* child, gpointer data) {
                SetDirectionTree(child, static_cast<GtkTextDirection>(GPOINTER_TO_INT(data)));
            },
            GINT_TO_POINTER(direction));
    }
}

} // namespace

bool CWindowDesktop::IsActive(const CWindowBase& window) {
    GtkWidget* top = TopLevel(window);
    return top != nullptr && GTK_IS_WINDOW(top) && gtk_window_is_active(GTK_WINDOW(top));
}

void CWindowDesktop::SetTextDirection(CWindowBase& window, bool rightToLeft) {
    const GtkTextDirection direction = rightToLeft ? GTK_TEXT_DIR_RTL : GTK_TEXT_DIR_LTR;
    // The GTK default is changed as well, so widgets created after this call start with the same
    // direction.
    gtk_widget_set_default_direction(direction);
    if (GtkWidget* top = TopLevel(window)) {
        SetDirectionTree(top, direction);
    }
}

bool CWindowDesktop::IsRightToLeft(const CWindowBase& window) {
    GtkWidget* top = TopLevel(window);
    return top != nullptr && gtk_widget_get_direction(top) == GTK_TEXT_DIR_RTL;
}
