// The notification-area icon on GTK's status icon, the only tray icon GTK 3
// has for XEmbed trays. It is deprecated there, so its calls are compiled
// with the deprecation warnings off in this file alone.
#include "ui/toolkit/status_icon.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "common/simple_log.h"
#include "platform/message_loop.h"
#include "platform/text_convert.h"
#include "platform/window_manager.h"
#include "ui/toolkit/window_messages.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

// How long a running tray may take to embed a new icon.
constexpr guint kEmbedWaitMs = 1500;
constexpr const char kFallbackIcon[] = "application-x-executable";

GdkPixbuf* PixbufFromPng(std::span<const std::uint8_t> png) {
    if (png.empty()) {
        return nullptr;
    }
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    GdkPixbuf* pixbuf = nullptr;
    if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) && gdk_pixbuf_loader_close(loader, nullptr)) {
        pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
        if (pixbuf != nullptr) {
            g_object_ref(pixbuf);
        }
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
    return pixbuf;
}

// The state of one wait for the tray to embed the icon, shared with the loop
// that runs meanwhile (which may remove the icon or destroy its owner).
struct EmbedWait {
    bool embedded = false;
    bool timedOut = false;
    bool removed = false;   // Remove was called meanwhile
    bool destroyed = false; // the CStatusIcon is gone: nothing of it may be touched
    bool Over() const { return embedded || timedOut || removed || destroyed; }
};

} // namespace

struct CStatusIcon::Impl {
    HWND hwnd = 0;
    UINT message = 0;
    UINT iconId = 0;
    GtkStatusIcon* icon = nullptr;
    GdkDisplay* trapped = nullptr; // the display whose X errors are ignored while the icon lives
    GtkWidget* menu = nullptr;
    bool shown = false;
    std::shared_ptr<EmbedWait> waiting; // during Add's wait
    guint32 lastEventTime = GDK_CURRENT_TIME;

    void Post(LPARAM event) const { PostMessage(hwnd, message, iconId, event); }

    // The tray owns the window that shows the icon. A tray that ends without
    // giving it back destroys it under GTK, whose next request on it fails;
    // an X error is fatal to the toolkit unless it is trapped, so errors are
    // ignored from the icon's creation to its end (including requests whose
    // errors arrive later).
    void TrapErrors() {
        GdkDisplay* display = gdk_display_get_default();
        if (display != nullptr && GDK_IS_X11_DISPLAY(display)) {
            gdk_x11_display_error_trap_push(display);
            trapped = display;
        }
    }

    void DropIcon() {
        if (icon != nullptr) {
            g_signal_handlers_disconnect_by_data(icon, this);
            gtk_status_icon_set_visible(icon, FALSE);
            g_object_unref(icon);
            icon = nullptr;
        }
        if (trapped != nullptr) {
            gdk_x11_display_error_trap_pop_ignored(trapped);
            trapped = nullptr;
        }
    }

    void DropMenu() {
        if (menu != nullptr) {
            gtk_widget_destroy(menu);
            menu = nullptr;
        }
    }

    // Presses: the second press of a double click is reported; the first and
    // single presses wait for their release. Returning true keeps GTK's own
    // activate and menu signals from following the mouse.
    static gboolean OnPress(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        self->lastEventTime = event->time;
        if (event->type == GDK_2BUTTON_PRESS && event->button == 1) {
            self->Post(WM_LBUTTONDBLCLK);
        } else if (event->type == GDK_2BUTTON_PRESS && event->button == 3) {
            self->Post(WM_RBUTTONDBLCLK);
        }
        return TRUE;
    }
    static gboolean OnRelease(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        self->lastEventTime = event->time;
        if (event->button == 1) {
            self->Post(WM_LBUTTONUP);
        } else if (event->button == 3) {
            self->Post(WM_RBUTTONUP);
        }
        return TRUE;
    }
    // From the keyboard (the tray's own navigation): as the matching click.
    static void OnActivate(GtkStatusIcon*, gpointer data) { static_cast<Impl*>(data)->Post(WM_LBUTTONUP); }
    static void OnPopupMenu(GtkStatusIcon*, guint, guint time, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        self->lastEventTime = time;
        self->Post(WM_RBUTTONUP);
    }
    static void OnEmbedded(GtkStatusIcon* icon, GParamSpec*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        const bool embedded = gtk_status_icon_is_embedded(icon);
        if (self->waiting && embedded) {
            self->waiting->embedded = true;
            if (CMessageLoop* loop = CMessageLoop::Current()) {
                loop->Wake();
            }
        } else if (self->shown && !embedded) {
            // The tray went away with the icon: a window hidden behind it
            // would have no way back, so it is told as by a click.
            Log(2, "[WARN] status icon: the tray released the icon");
            self->Post(WM_LBUTTONUP);
        }
    }
};

CStatusIcon::CStatusIcon(HWND hwnd, UINT callbackMessage, UINT iconId) : impl_(std::make_unique<Impl>()) {
    impl_->hwnd = hwnd;
    impl_->message = callbackMessage;
    impl_->iconId = iconId;
}

CStatusIcon::~CStatusIcon() {
    if (impl_->waiting) {
        impl_->waiting->destroyed = true;
    }
    impl_->DropMenu();
    impl_->DropIcon();
}

bool CStatusIcon::Add(std::span<const std::uint8_t> png, const std::wstring& tooltip) {
    if (impl_->shown) {
        return true;
    }
    if (impl_->waiting) {
        return false; // an Add of this icon is waiting further up the stack
    }
    if (!TrayAvailable()) {
        Log(2, "[WARN] status icon: no tray on the display; the icon is not shown");
        return false;
    }
    impl_->TrapErrors();
    GdkPixbuf* pixbuf = PixbufFromPng(png);
    if (pixbuf != nullptr) {
        impl_->icon = gtk_status_icon_new_from_pixbuf(pixbuf);
        g_object_unref(pixbuf);
    } else {
        Log(2, "[WARN] status icon: no readable icon image; a generic icon is shown");
        impl_->icon = gtk_status_icon_new_from_icon_name(kFallbackIcon);
    }
    const std::string tip = WideToUtf8(tooltip);
    gtk_status_icon_set_tooltip_text(impl_->icon, tip.c_str());
    gtk_status_icon_set_title(impl_->icon, tip.c_str());
    Impl* self = impl_.get();
    g_signal_connect(impl_->icon, "button-press-event", G_CALLBACK(&Impl::OnPress), self);
    g_signal_connect(impl_->icon, "button-release-event", G_CALLBACK(&Impl::OnRelease), self);
    g_signal_connect(impl_->icon, "activate", G_CALLBACK(&Impl::OnActivate), self);
    g_signal_connect(impl_->icon, "popup-menu", G_CALLBACK(&Impl::OnPopupMenu), self);
    g_signal_connect(impl_->icon, "notify::embedded", G_CALLBACK(&Impl::OnEmbedded), self);

    // The loop runs while the tray embeds the icon; anything it runs may
    // remove the icon or destroy this object, which ends the wait.
    auto wait = std::make_shared<EmbedWait>();
    wait->embedded = gtk_status_icon_is_embedded(impl_->icon);
    impl_->waiting = wait;
    GSource* timeout = g_timeout_source_new(kEmbedWaitMs);
    g_source_set_callback(
        timeout,
        [](gpointer data) -> gboolean {
            static_cast<EmbedWait*>(data)->timedOut = true;
            if (CMessageLoop* loop = CMessageLoop::Current()) {
                loop->Wake();
            }
            return G_SOURCE_REMOVE;
        },
        wait.get(), nullptr);
    g_source_attach(timeout, g_main_context_get_thread_default());
    const auto done = [wait] { return wait->Over(); };
    bool quit = false;
    if (CMessageLoop* loop = CMessageLoop::Current()) {
        quit = !loop->RunModal(done);
    } else {
        while (!done()) {
            g_main_context_iteration(nullptr, TRUE);
        }
    }
    g_source_destroy(timeout);
    g_source_unref(timeout);
    if (wait->destroyed) {
        return false; // this object was destroyed by what the loop ran
    }
    impl_->waiting.reset();
    if (!wait->embedded || wait->removed || quit) {
        if (wait->timedOut && !wait->embedded) {
            Log(2, "[WARN] status icon: the tray did not take the icon");
        }
        impl_->DropIcon();
        return false;
    }
    impl_->shown = true;
    return true;
}

void CStatusIcon::SetTooltip(const std::wstring& tooltip) {
    if (!impl_->shown || impl_->icon == nullptr) {
        return;
    }
    const std::string tip = WideToUtf8(tooltip);
    gtk_status_icon_set_tooltip_text(impl_->icon, tip.c_str());
}

void CStatusIcon::Remove() {
    if (impl_->waiting) {
        impl_->waiting->removed = true;
        return; // Add's wait ends and drops the icon
    }
    impl_->shown = false;
    impl_->DropMenu();
    impl_->DropIcon();
}

bool CStatusIcon::IsShown() const {
    return impl_->shown;
}

void CStatusIcon::ShowMenu(int x, int y, UINT id, const std::wstring& text) {
    impl_->DropMenu();
    if (gdk_display_get_default() == nullptr) {
        return;
    }
    GtkWidget* menu = gtk_menu_new();
    g_object_ref_sink(menu);
    impl_->menu = menu;
    const std::string label = WideToUtf8(text);
    GtkWidget* item = gtk_menu_item_new_with_label(label.c_str());
    g_object_set_data(G_OBJECT(item), "zel-command", GUINT_TO_POINTER(id));
    g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* activated, gpointer data) {
                         const auto command = static_cast<WPARAM>(
                             GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(activated), "zel-command")));
                         PostMessage(static_cast<Impl*>(data)->hwnd, WM_COMMAND, command, 0);
                     }),
                     impl_.get());
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    gtk_widget_show_all(menu);
    struct Point {
        int x;
        int y;
    };
    auto* at = new Point{x, y};
    g_object_set_data_full(G_OBJECT(menu), "zel-point", at, [](gpointer data) { delete static_cast<Point*>(data); });
    gtk_menu_popup(
        GTK_MENU(menu), nullptr, nullptr,
        [](GtkMenu*, gint* px, gint* py, gboolean* pushIn, gpointer data) {
            *px = static_cast<Point*>(data)->x;
            *py = static_cast<Point*>(data)->y;
            *pushIn = TRUE;
        },
        at, 3, impl_->lastEventTime);
}

bool CStatusIcon::TrayAvailable() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) {
        return false;
    }
    GdkScreen* screen = gdk_display_get_default_screen(display);
    const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(gdk_x11_screen_get_screen_number(screen));
    Display* xdisplay = gdk_x11_display_get_xdisplay(display);
    return XGetSelectionOwner(xdisplay, gdk_x11_get_xatom_by_name_for_display(display, selection.c_str())) != None;
}

UiPoint CStatusIcon::PointerPosition() {
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display != nullptr ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr) {
        return UiPoint{0, 0};
    }
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    return UiPoint{x, y};
}

GtkWidget* CStatusIcon::MenuWidget() const {
    return impl_->menu != nullptr && gtk_widget_get_visible(impl_->menu) ? impl_->menu : nullptr;
}

bool CStatusIcon::IconArea(UiRect& area) const {
    GdkRectangle rect{};
    if (!impl_->shown || impl_->icon == nullptr ||
        !gtk_status_icon_get_geometry(impl_->icon, nullptr, &rect, nullptr)) {
        return false;
    }
    area = UiRect{rect.x, rect.y, rect.x + rect.width, rect.y + rect.height};
    return true;
}

#pragma GCC diagnostic pop
