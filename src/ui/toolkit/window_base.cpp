// The skinned window base on GTK: a borderless RGBA top-level (or an
// off-screen window) whose GtkLayout holds the controls' widgets, with the
// shadow drawn around the client area, and the hooks of the window classes.
#include "ui/toolkit/window_base.h"

#include <cstdint>
#include <gtk/gtk.h>

#include "common/simple_log.h"
#include "platform/message_loop.h"
#include "platform/resource_table.h"
#include "platform/text_convert.h"
#include "platform/ui_session.h"
#include "platform/window_manager.h"
#include "ui/toolkit/font_setup.h"
#include "ui/toolkit/rich_edit.h"
#include "ui/toolkit/skin_painter.h"
#include "ui/toolkit/widget_host.h"

namespace {

// The windows of this process by handle: owners are found through it.
std::map<HWND, CWindowBase*>& Windows() {
    static std::map<HWND, CWindowBase*> windows;
    return windows;
}

WPARAM VirtualKey(guint keyval) {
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
    if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F12) {
        return 0x70 + (keyval - GDK_KEY_F1);
    }
    if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) {
        return 'A' + (keyval - GDK_KEY_a);
    }
    if ((keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z) || (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9)) {
        return keyval;
    }
    return 0;
}

LPARAM PackPoint(int x, int y) {
    return static_cast<LPARAM>((static_cast<std::uint32_t>(x) & 0xFFFF) |
                               ((static_cast<std::uint32_t>(y) & 0xFFFF) << 16));
}

UiPoint UnpackPoint(LPARAM value) {
    return UiPoint{static_cast<std::int16_t>(value & 0xFFFF), static_cast<std::int16_t>((value >> 16) & 0xFFFF)};
}

cairo_status_t AppendPng(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

} // namespace

struct ModalState {
    bool done = false;
    UINT code = IDCANCEL;
};

struct CWindowBase::Impl {
    CWindowBase* self = nullptr;
    GtkWidget* window = nullptr;
    GtkWidget* layout = nullptr;
    std::unique_ptr<CWidgetHost> host;
    bool offscreen = false;
    bool destroyed = false;
    int margin = 0; // shadow reach around the client area
    UiSize client;
    HWND owner = 0;
    ModalState* modal = nullptr;
    bool handCursor = false;

    GtkWindow* Gtk() const { return GTK_WINDOW(window); }
    UiRect ClientRect() const { return UiRect{margin, margin, margin + client.cx, margin + client.cy}; }

    static gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer data) {
        auto* impl = static_cast<Impl*>(data);
        cairo_save(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_rgba(cr, 0, 0, 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
        const WindowAttributes& attrs = impl->self->paintManager_.Window();
        CSkinPainter::DrawShadow(cr, attrs, impl->ClientRect());
        CSkinPainter::FillColour(cr, attrs.bkcolor, impl->ClientRect());
        return FALSE; // the widgets draw over it
    }

    static gboolean OnButtonPress(GtkWidget*, GdkEventButton* event, gpointer data) {
        auto* impl = static_cast<Impl*>(data);
        if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY || impl->offscreen) {
            return FALSE;
        }
        const int x = static_cast<int>(event->x_root);
        const int y = static_cast<int>(event->y_root);
        CWindowBase* self = impl->self;
        const LRESULT hit = self->HandleMessage(self->hwnd_, WM_NCHITTEST, 0, PackPoint(x, y));
        if (hit == HTCAPTION) {
            gtk_window_begin_move_drag(impl->Gtk(), static_cast<int>(event->button), x, y, event->time);
            return TRUE;
        }
        return FALSE;
    }

    static gboolean OnMotion(GtkWidget* widget, GdkEventMotion* event, gpointer data) {
        auto* impl = static_cast<Impl*>(data);
        // Up to the window's own coordinates without asking the display.
        GdkWindow* top = gtk_widget_get_window(widget);
        double x = event->x;
        double y = event->y;
        for (GdkWindow* at = event->window; at && at != top; at = gdk_window_get_parent(at)) {
            gdk_window_coords_to_parent(at, x, y, &x, &y);
        }
        const UiPoint point{static_cast<int>(x) - impl->margin, static_cast<int>(y) - impl->margin};
        const CControl* control = impl->self->paintManager_.FindControlAt(point);
        const bool hand = control && control->Look().cursor == CursorKind::Hand;
        if (hand != impl->handCursor && gtk_widget_get_window(widget)) {
            impl->handCursor = hand;
            GdkCursor* cursor = hand ? gdk_cursor_new_from_name(gtk_widget_get_display(widget), "pointer") : nullptr;
            gdk_window_set_cursor(gtk_widget_get_window(widget), cursor);
            if (cursor) {
                g_object_unref(cursor);
            }
        }
        return FALSE;
    }

    static gboolean OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer data) {
        auto* impl = static_cast<Impl*>(data);
        const WPARAM key = VirtualKey(event->keyval);
        if (key == 0) {
            return FALSE;
        }
        bool handled = false;
        impl->self->MessageHandler(WM_KEYDOWN, key, static_cast<LPARAM>(event->hardware_keycode) << 16, handled);
        return handled ? TRUE : FALSE;
    }

    static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
        auto* impl = static_cast<Impl*>(data);
        impl->self->HandleMessage(impl->self->hwnd_, WM_SYSCOMMAND, SC_CLOSE, 0);
        return TRUE; // the window closes itself (or not)
    }

    static gboolean OnWindowState(GtkWidget*, GdkEventWindowState* event, gpointer data) {
        auto* impl = static_cast<Impl*>(data);
        if (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) {
            const bool iconified = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
            impl->self->HandleMessage(impl->self->hwnd_, WM_SYSCOMMAND, iconified ? SC_MINIMIZE : SC_RESTORE, 0);
        }
        return FALSE;
    }

    static void OnRealize(GtkWidget*, gpointer data) { static_cast<Impl*>(data)->self->UpdateInputShape(); }

    static void OnDestroyed(GtkWidget*, gpointer data) {
        auto* impl = static_cast<Impl*>(data);
        impl->window = nullptr;
        impl->layout = nullptr;
        if (impl->host) {
            impl->host->Detach();
        }
    }
};

CWindowBase::CWindowBase() : impl_(std::make_unique<Impl>()) {
    impl_->self = this;
}

CWindowBase::~CWindowBase() {
    paintManager_.RemoveNotifier(this);
    paintManager_.SetHost(nullptr);
    if (impl_->window) {
        g_signal_handlers_disconnect_by_data(impl_->window, impl_.get());
        gtk_widget_destroy(impl_->window);
        impl_->window = nullptr;
    }
    impl_->host.reset();
    if (hwnd_) {
        paintManager_.SetWindow(0);
        Windows().erase(hwnd_);
        CWindowManager::Instance().DestroyWindowHandle(hwnd_);
        hwnd_ = 0;
    }
}

HWND CWindowBase::Create(HWND owner, const std::wstring& title, UINT, UINT, int x, int y, int, int) {
    if (hwnd_) {
        return hwnd_;
    }
    const HWND hwnd = Build(owner, title, x, y, false);
    return hwnd;
}

HWND CWindowBase::CreateOffscreen(const std::wstring& title) {
    if (hwnd_) {
        return hwnd_;
    }
    return Build(0, title, 0, 0, true);
}

HWND CWindowBase::Build(HWND owner, const std::wstring& title, int x, int y, bool offscreen) {
    if (!InitUiToolkit()) {
        Log(1, "[ERROR] window: no display for \"%s\"", WideToUtf8(title).c_str());
        return 0;
    }
    CFontSetup::Ensure();
    hwnd_ = CWindowManager::Instance().CreateWindowHandle(GetWindowClassName(), title, this);
    if (!hwnd_) {
        Log(1, "[ERROR] window: no message loop on this thread for \"%s\"", WideToUtf8(title).c_str());
        return 0;
    }
    Windows()[hwnd_] = this;
    impl_->offscreen = offscreen;
    impl_->owner = owner;
    impl_->destroyed = false;
    paintManager_.SetWindow(hwnd_);
    paintManager_.AddNotifier(this);
    if (!GetZipFileName().empty()) {
        Log(2, "[WARN] window: archive \"%s\" is not loaded; the current skin is used",
            WideToUtf8(GetZipFileName()).c_str());
    }
    paintManager_.LoadLayout(GetSkinFile(), this);
    const WindowAttributes& attrs = paintManager_.Window();
    impl_->margin = CSkinPainter::ShadowMargin(attrs);

    GtkWidget* window = offscreen ? gtk_offscreen_window_new() : gtk_window_new(GTK_WINDOW_TOPLEVEL);
    impl_->window = window;
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window))) {
        gtk_widget_set_visual(window, visual);
    }
    gtk_widget_set_app_paintable(window, TRUE);
    gtk_window_set_title(GTK_WINDOW(window), WideToUtf8(title).c_str());
    if (!offscreen) {
        gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
        gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
        if (auto found = Windows().find(owner); owner && found != Windows().end() && found->second->impl_->window) {
            gtk_window_set_transient_for(GTK_WINDOW(window), found->second->impl_->Gtk());
        }
    }
    gtk_widget_add_events(window,
                          GDK_BUTTON_PRESS_MASK | GDK_POINTER_MOTION_MASK | GDK_KEY_PRESS_MASK | GDK_STRUCTURE_MASK);
    Impl* impl = impl_.get();
    g_signal_connect(window, "draw", G_CALLBACK(&Impl::OnDraw), impl);
    g_signal_connect(window, "button-press-event", G_CALLBACK(&Impl::OnButtonPress), impl);
    g_signal_connect(window, "motion-notify-event", G_CALLBACK(&Impl::OnMotion), impl);
    g_signal_connect(window, "key-press-event", G_CALLBACK(&Impl::OnKeyPress), impl);
    g_signal_connect(window, "delete-event", G_CALLBACK(&Impl::OnDelete), impl);
    g_signal_connect(window, "window-state-event", G_CALLBACK(&Impl::OnWindowState), impl);
    g_signal_connect(window, "realize", G_CALLBACK(&Impl::OnRealize), impl);
    g_signal_connect(window, "destroy", G_CALLBACK(&Impl::OnDestroyed), impl);

    impl_->layout = gtk_layout_new(nullptr, nullptr);
    gtk_widget_set_margin_start(impl_->layout, impl_->margin);
    gtk_widget_set_margin_end(impl_->layout, impl_->margin);
    gtk_widget_set_margin_top(impl_->layout, impl_->margin);
    gtk_widget_set_margin_bottom(impl_->layout, impl_->margin);
    gtk_widget_add_events(impl_->layout, GDK_BUTTON_PRESS_MASK | GDK_POINTER_MOTION_MASK);
    gtk_container_add(GTK_CONTAINER(window), impl_->layout);
    gtk_widget_show(impl_->layout);
    impl_->host = std::make_unique<CWidgetHost>(paintManager_, impl_->layout);
    paintManager_.SetHost(impl_->host.get());
    impl_->host->Sync(); // every widget, in document order (their stacking order)
    if (attrs.layered && attrs.layeredOpacity < 255) {
        gtk_widget_set_opacity(window, attrs.layeredOpacity / 255.0);
    }
    ResizeClient(attrs.size.cx, attrs.size.cy);

    HandleMessage(hwnd_, WM_CREATE, 0, 0);
    InitWindow();
    if (offscreen) {
        gtk_widget_show(window);
    } else {
        gtk_window_move(GTK_WINDOW(window), x, y);
    }
    return hwnd_;
}

CWidgetHost* CWindowBase::WidgetHost() const {
    return impl_->host.get();
}

void CWindowBase::ResizeClient(int cx, int cy) {
    if (cx < 0 || cy < 0) {
        return;
    }
    impl_->client = UiSize{cx, cy};
    paintManager_.DoLayout(impl_->client);
    if (!impl_->window) {
        return;
    }
    impl_->host->PlaceAll();
    gtk_widget_set_size_request(impl_->layout, cx, cy);
    gtk_layout_set_size(GTK_LAYOUT(impl_->layout), static_cast<guint>(cx), static_cast<guint>(cy));
    gtk_window_resize(impl_->Gtk(), cx + 2 * impl_->margin, cy + 2 * impl_->margin);
    UpdateInputShape();
    gtk_widget_queue_draw(impl_->window);
}

void CWindowBase::UpdateInputShape() {
    if (!impl_->window || impl_->margin == 0 || !gtk_widget_get_realized(impl_->window)) {
        return;
    }
    // Clicks on the shadow reach whatever lies behind the window.
    const UiRect client = impl_->ClientRect();
    const cairo_rectangle_int_t rect{client.left, client.top, client.Width(), client.Height()};
    cairo_region_t* region = cairo_region_create_rectangle(&rect);
    gtk_widget_input_shape_combine_region(impl_->window, region);
    cairo_region_destroy(region);
}

void CWindowBase::ShowWindow(bool show, bool takeFocus) {
    if (!impl_->window || impl_->offscreen) {
        return;
    }
    if (!show) {
        gtk_widget_hide(impl_->window);
        return;
    }
    gtk_window_set_focus_on_map(impl_->Gtk(), takeFocus);
    gtk_window_set_accept_focus(impl_->Gtk(), takeFocus);
    gtk_widget_show(impl_->window);
    if (takeFocus) {
        gtk_window_present(impl_->Gtk());
    }
    HandleMessage(hwnd_, WM_SHOWWINDOW, 1, 0);
}

bool CWindowBase::IsWindowVisible() const {
    return impl_->window && gtk_widget_get_visible(impl_->window);
}

void CWindowBase::CenterWindow() {
    if (!impl_->window || impl_->offscreen) {
        return;
    }
    int width = 0;
    int height = 0;
    gtk_window_get_size(impl_->Gtk(), &width, &height);
    GdkRectangle area{0, 0, 0, 0};
    auto owner = Windows().find(impl_->owner);
    if (impl_->owner && owner != Windows().end() && owner->second->impl_->window) {
        GtkWindow* ownerWindow = owner->second->impl_->Gtk();
        gtk_window_get_position(ownerWindow, &area.x, &area.y);
        gtk_window_get_size(ownerWindow, &area.width, &area.height);
    } else {
        GdkDisplay* display = gtk_widget_get_display(impl_->window);
        GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
        if (!monitor) {
            monitor = gdk_display_get_monitor(display, 0);
        }
        if (monitor) {
            gdk_monitor_get_workarea(monitor, &area);
        }
    }
    gtk_window_move(impl_->Gtk(), area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
}

void CWindowBase::SetIcon(int iconResourceId) {
    if (!impl_->window || impl_->offscreen) {
        return;
    }
    auto bytes = FindResource("ICON", iconResourceId);
    if (bytes.empty()) {
        bytes = FindResource("PNG", iconResourceId);
    }
    if (bytes.empty()) {
        Log(2, "[WARN] window: no icon resource %d; the window keeps the default icon", iconResourceId);
        return;
    }
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    const bool loaded = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), nullptr) &&
                        gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* icon = loaded ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (icon) {
        gtk_window_set_icon(impl_->Gtk(), icon);
    } else {
        Log(2, "[WARN] window: icon resource %d is not an image", iconResourceId);
        if (!loaded) {
            gdk_pixbuf_loader_close(loader, nullptr);
        }
    }
    g_object_unref(loader);
}

UINT CWindowBase::ShowModal() {
    if (!impl_->window || impl_->offscreen) {
        return IDCANCEL;
    }
    CMessageLoop* loop = CMessageLoop::Current();
    if (!loop) {
        return IDCANCEL;
    }
    ModalState state;
    impl_->modal = &state;
    gtk_window_set_modal(impl_->Gtk(), TRUE);
    ShowWindow(true, true);
    // The window may be destroyed, and this object deleted, inside the loop:
    // only the state on this stack is read afterwards.
    loop->RunModal([&state] { return state.done; });
    if (!state.done) {
        impl_->modal = nullptr;
    }
    return state.code;
}

void CWindowBase::Close(UINT code) {
    if (hwnd_) {
        PostMessage(WM_CLOSE, code, 0);
    }
}

void CWindowBase::Destroy(UINT code) {
    if (!hwnd_ || impl_->destroyed) {
        return;
    }
    impl_->destroyed = true;
    const HWND hwnd = hwnd_;
    HandleMessage(hwnd, WM_DESTROY, 0, 0);
    paintManager_.SetHost(nullptr);
    if (impl_->window) {
        gtk_widget_destroy(impl_->window);
    }
    impl_->host.reset();
    paintManager_.SetWindow(0);
    Windows().erase(hwnd);
    CWindowManager::Instance().DestroyWindowHandle(hwnd);
    hwnd_ = 0;
    if (ModalState* modal = impl_->modal) {
        impl_->modal = nullptr;
        modal->done = true;
        modal->code = code;
        if (CMessageLoop* loop = CMessageLoop::Current()) {
            loop->Wake();
        }
    }
    OnFinalMessage(hwnd); // may delete this
}

bool CWindowBase::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return hwnd_ && CWindowManager::Instance().PostMessage(hwnd_, message, wParam, lParam);
}

LRESULT CWindowBase::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return hwnd_ ? CWindowManager::Instance().SendMessage(hwnd_, message, wParam, lParam) : 0;
}

UiPoint CWindowBase::GetClientOrigin() const {
    UiPoint origin;
    if (!impl_->window) {
        return origin;
    }
    GdkWindow* window = gtk_widget_get_window(impl_->window);
    if (window && !impl_->offscreen) {
        gdk_window_get_origin(window, &origin.x, &origin.y);
    } else {
        gtk_window_get_position(impl_->Gtk(), &origin.x, &origin.y);
    }
    origin.x += impl_->margin;
    origin.y += impl_->margin;
    return origin;
}

std::string CWindowBase::RenderPng(bool withShadow) {
    std::string png;
    if (!impl_->window) {
        return png;
    }
    // Flushing runs the loop: a handler may close the window meanwhile.
    FlushPendingDrawing();
    // A shown window takes its new size when the display confirms it.
    const int fullWidth = impl_->client.cx + 2 * impl_->margin;
    const int fullHeight = impl_->client.cy + 2 * impl_->margin;
    for (int i = 0; i < 400 && impl_->window && gtk_widget_get_visible(impl_->window) &&
                    (gtk_widget_get_allocated_width(impl_->window) != fullWidth ||
                     gtk_widget_get_allocated_height(impl_->window) != fullHeight);
         ++i) {
        g_usleep(5000);
        FlushPendingDrawing();
    }
    if (!impl_->window || !gtk_widget_is_drawable(impl_->window)) {
        Log(2, "[WARN] window: not shown; nothing to render");
        return png;
    }
    const int margin = withShadow ? impl_->margin : 0;
    const int width = impl_->client.cx + 2 * margin;
    const int height = impl_->client.cy + 2 * margin;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(width, 1), std::max(height, 1));
    cairo_t* cr = cairo_create(surface);
    cairo_translate(cr, margin - impl_->margin, margin - impl_->margin);
    gtk_widget_draw(impl_->window, cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_write_to_png_stream(surface, &AppendPng, &png);
    cairo_surface_destroy(surface);
    return png;
}

void CWindowBase::FlushPendingDrawing() {
    // Bounded: a running animation or timer would otherwise keep it busy for ever.
    const auto pump = [] {
        for (int i = 0; i < 1000 && gtk_events_pending(); ++i) {
            gtk_main_iteration_do(FALSE);
        }
    };
    pump();
    // The frame clock lays windows out at its own pace; do it now, so that what
    // follows sees every widget at its place.
    for (const auto& [hwnd, window] : Windows()) {
        if (GtkWidget* widget = window->impl_->window; widget && gtk_widget_get_visible(widget)) {
            gtk_container_check_resize(GTK_CONTAINER(widget));
        }
    }
    pump();
}

void CWindowBase::Notify(TNotify& notify) {
    if (notify.type == kNotifyClick) {
        OnClick(notify);
        return;
    }
    auto found = notifyMap_.find(notify.type);
    if (found != notifyMap_.end()) {
        const auto handler = found->second; // a handler may rebind its own type
        handler(notify);
    }
}

void CWindowBase::OnClick(TNotify& notify) {
    auto found = notifyMap_.find(notify.type);
    if (found != notifyMap_.end()) {
        const auto handler = found->second;
        handler(notify);
    }
}

void CWindowBase::BindNotify(const std::wstring& type, std::function<void(TNotify&)> handler) {
    notifyMap_[type] = std::move(handler);
}

LRESULT CWindowBase::HandleMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
    bool handled = false;
    LRESULT result = 0;
    switch (message) {
    case WM_NCHITTEST:
        result = OnNcHitTest(message, wParam, lParam, handled);
        break;
    case WM_SYSCOMMAND:
        result = OnSysCommand(message, wParam, lParam, handled);
        break;
    case WM_TIMER:
        handled = paintManager_.OnTimerMessage(wParam);
        break;
    case WM_PLATFORM_ACTIVATE:
        if (impl_->window && !impl_->offscreen) {
            gtk_window_deiconify(impl_->Gtk());
            gtk_window_present(impl_->Gtk());
        }
        handled = true;
        break;
    default:
        break;
    }
    if (handled) {
        return result;
    }
    result = HandleCustomMessage(message, wParam, lParam, handled);
    if (handled) {
        return result;
    }
    if (message == WM_CLOSE) {
        Destroy(static_cast<UINT>(wParam)); // this may be gone now
        return 0;
    }
    return 0;
}

LRESULT CWindowBase::HandleCustomMessage(UINT, WPARAM, LPARAM, bool& handled) {
    handled = false;
    return 0;
}

LRESULT CWindowBase::OnNcHitTest(UINT, WPARAM, LPARAM lParam, bool& handled) {
    handled = true;
    const UiPoint screen = UnpackPoint(lParam);
    const UiPoint origin = GetClientOrigin();
    const UiPoint client{screen.x - origin.x, screen.y - origin.y};
    // The caption's left and right are insets from the client's sides, its top
    // and bottom offsets from the client's top: "0,0,0,30" is a full-width band.
    const UiRect caption = paintManager_.GetCaptionRect();
    const UiRect band{caption.left, caption.top, paintManager_.GetClientSize().cx - caption.right, caption.bottom};
    return band.Contains(client) ? HTCAPTION : HTCLIENT;
}

LRESULT CWindowBase::OnSysCommand(UINT, WPARAM wParam, LPARAM, bool& handled) {
    handled = true;
    switch (wParam & 0xFFF0) {
    case SC_CLOSE:
        Close(IDCANCEL);
        break;
    case SC_MINIMIZE:
        if (impl_->window && !impl_->offscreen) {
            gtk_window_iconify(impl_->Gtk());
        }
        break;
    case SC_RESTORE:
        if (impl_->window && !impl_->offscreen) {
            gtk_window_deiconify(impl_->Gtk());
        }
        break;
    default:
        handled = false;
        break;
    }
    return 0;
}

LRESULT CWindowBase::MessageHandler(UINT message, WPARAM wParam, LPARAM, bool& handled) {
    if (message != WM_KEYDOWN || (wParam != VK_RETURN && wParam != VK_ESCAPE)) {
        return 0;
    }
    // A multi-line edit that wants Return gets it; otherwise neither key
    // reaches a widget, so they never activate a button or close a dialog.
    if (wParam == VK_RETURN && impl_->window && impl_->host) {
        CControl* focused = impl_->host->ControlOf(gtk_window_get_focus(impl_->Gtk()));
        if (focused && focused->Kind() == ControlKind::RichEdit && static_cast<CRichEdit*>(focused)->WantsReturn()) {
            return 0;
        }
    }
    handled = true;
    return 0;
}

std::unique_ptr<CControl> CWindowBase::CreateControl(const std::wstring&) {
    return nullptr;
}

void CWindowBase::OnFinalMessage(HWND) {}
