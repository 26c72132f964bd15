// The top-level GTK window of a toolkit window: its shadow margin, input
// shape, drags, cursor, first painted frame and the display's events.
#include "ui/toolkit/window_frame.h"

#include <cstdint>
#include <gtk/gtk.h>

#include "platform/loop_latency_probe.h"
#include "ui/toolkit/key_translator.h"
#include "ui/toolkit/skin_painter.h"
#include "ui/toolkit/widget_host.h"
#include "ui/toolkit/window_base.h"

namespace {

// One process-wide setting shared by every frame: when it holds a value, ScreenComposited returns
// that value instead of asking GDK; when empty, GDK is asked.
std::optional<bool>& AssumedComposited() {
    static std::optional<bool> composited;
    return composited;
}

// Packs the point the way WM_NCHITTEST expects. For example, x = -5 and y = 300 give low word
// 0xFFFB and high word 0x012C, that is 0x012CFFFB. Read back as signed 16-bit halves, the negative
// x survives.
LPARAM PackPoint(int x, int y) {
    return static_cast<LPARAM>((static_cast<std::uint32_t>(x) & 0xFFFF) |
                               ((static_cast<std::uint32_t>(y) & 0xFFFF) << 16));
}

} // namespace

struct CWindowFrame::Handlers {
    // SOURCE replaces the pixels instead of blending over them, so every frame starts from full
    // transparency. The shadow goes into the margin and the background colour fills the client.
    // The client rectangle is in window coordinates: margin 10 and client 200x100 give
    // {10,10,210,110}.
    static gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer data) {
        auto* frame = static_cast<CWindowFrame*>(data);
        cairo_save(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_rgba(cr, 0, 0, 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
        const WindowAttributes& attrs = frame->owner_.PaintManager().Window();
        const int m = frame->margin_;
        const UiRect client{m, m, m + frame->client_.cx, m + frame->client_.cy};
        if (m > 0) {
            CSkinPainter::DrawShadow(cr, attrs, client);
        }
        CSkinPainter::FillColour(cr, attrs.bkcolor, client);
        return FALSE; // the widgets draw over it
    }

    // The controls' widgets, bottom to top in the order they were put in the
    // layout (the layout file's order). GTK's own container drawing paints the
    // children that have a GdkWindow of their own (a text view) before the
    // windowless ones, whatever their order, so a windowless background
    // laid out under a text view would cover it.
    static gboolean OnLayoutDraw(GtkWidget* layout, cairo_t* cr, gpointer) {
        // The draw signal is emitted once per GdkWindow of the layout. Returning TRUE for the
        // others also keeps GTK's default drawing order from running.
        if (!gtk_cairo_should_draw_window(cr, gtk_layout_get_bin_window(GTK_LAYOUT(layout)))) {
            return TRUE; // only the children's window is ever drawn into
        }
        // get_children hands back a new list, which is freed below. propagate_draw translates the
        // cairo context to each child.
        GList* children = gtk_container_get_children(GTK_CONTAINER(layout));
        for (GList* child = children; child; child = child->next) {
            gtk_container_propagate_draw(GTK_CONTAINER(layout), GTK_WIDGET(child->data), cr);
        }
        g_list_free(children);
        return TRUE;
    }

    // After the whole top-level (widgets included) has drawn.
    static gboolean OnDrawn(GtkWidget*, cairo_t*, gpointer data) {
        // This handler is connected after the default handler, so the flag is set only once the
        // children have drawn too.
        static_cast<CWindowFrame*>(data)->drawn_ = true;
        return FALSE;
    }

    // The frame clock has finished a frame: the first one that drew the window
    // is the first frame on the screen.
    static void OnAfterPaint(GdkFrameClock*, gpointer data) {
        auto* frame = static_cast<CWindowFrame*>(data);
        // A frame counts only if a draw actually happened. After the first one, firstFrame_ stays
        // set, so OnFirstFrame runs at most once per frame object, even after the window is
        // realized again.
        if (!frame->drawn_ || frame->firstFrame_ || !frame->window_) {
            return;
        }
        frame->firstFrame_ = true;
        frame->DisconnectFrameClock();
        // Once the display has the frame's drawing, not merely our side of it.
        gdk_display_sync(gtk_widget_get_display(frame->window_));
        CLoopLatencyProbe::NoteFirstFrame();
        frame->owner_.OnFirstFrame();
    }

    static gboolean OnButtonPress(GtkWidget*, GdkEventButton* event, gpointer data) {
        auto* frame = static_cast<CWindowFrame*>(data);
        // While input is disabled, every press is swallowed, so neither the controls nor a drag
        // see it.
        if (!frame->inputEnabled_) {
            return TRUE;
        }
        // Only a single primary press continues; double- and triple-click events fall through.
        // Off-screen windows are never dragged.
        if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY || frame->offscreen_) {
            return FALSE;
        }
        const int x = static_cast<int>(event->x_root);
        const int y = static_cast<int>(event->y_root);
        CWindowBase& owner = frame->owner_;
        // The hit test goes through HandleMessage with root coordinates, so a window class's
        // OnNcHitTest override decides which presses move the window.
        const LRESULT hit = owner.HandleMessage(owner.GetHWND(), WM_NCHITTEST, 0, PackPoint(x, y));
        if (hit == HTCAPTION && frame->window_) {
            // The window manager carries out the move from here; returning TRUE stops further
            // handling of the press.
            gtk_window_begin_move_drag(frame->Gtk(), static_cast<int>(event->button), x, y, event->time);
            return TRUE;
        }
        return FALSE;
    }

    static gboolean OnMotion(GtkWidget* widget, GdkEventMotion* event, gpointer data) {
        auto* frame = static_cast<CWindowFrame*>(data);
        // Up to the window's own coordinates without asking the display.
        GdkWindow* top = gtk_widget_get_window(widget);
        double x = event->x;
        double y = event->y;
        // Adds up the offsets of each nested GdkWindow, such as the layout's bin window, to get
        // coordinates in the top-level's window.
        for (GdkWindow* at = event->window; at && at != top; at = gdk_window_get_parent(at)) {
            gdk_window_coords_to_parent(at, x, y, &x, &y);
        }
        // Removes the shadow margin so the point is in client coordinates, the ones FindControlAt
        // works in.
        const UiPoint point{static_cast<int>(x) - frame->margin_, static_cast<int>(y) - frame->margin_};
        const CControl* control = frame->owner_.PaintManager().FindControlAt(point);
        const bool hand = control && control->Look().cursor == CursorKind::Hand;
        // The cursor is changed only when the hand state flips, not on every motion. A null cursor
        // makes the window use its parent's cursor again.
        if (hand != frame->handCursor_ && top) {
            frame->handCursor_ = hand;
            // "pointer" is the CSS cursor name. If the theme has no such cursor, the call gives
            // null and the default cursor is set.
            GdkCursor* cursor = hand ? gdk_cursor_new_from_name(gtk_widget_get_display(widget), "pointer") : nullptr;
            gdk_window_set_cursor(top, cursor);
            if (cursor) {
                g_object_unref(cursor);
            }
        }
        return FALSE;
    }

    static gboolean OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer data) {
        auto* frame = static_cast<CWindowFrame*>(data);
        // A key-press handler on the top-level runs before GtkWindow hands the key to the focused
        // widget, so swallowing it here keeps it from every control.
        if (!frame->inputEnabled_) {
            return TRUE; // before the focused widget sees it
        }
        const WPARAM key = CKeyTranslator::VirtualKey(event->keyval);
        // Keys with no virtual-key mapping go to GTK untouched.
        if (key == 0) {
            return FALSE;
        }
        bool handled = false;
        // The hardware keycode sits in bits 16 and up, where Win32 puts the scan code. A handled
        // key returns TRUE, so the focused widget never sees it.
        frame->owner_.MessageHandler(WM_KEYDOWN, key, static_cast<LPARAM>(event->hardware_keycode) << 16, handled);
        return handled ? TRUE : FALSE;
    }

    static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
        CWindowBase& owner = static_cast<CWindowFrame*>(data)->owner_;
        // The desktop's close request becomes SC_CLOSE through HandleMessage. Returning TRUE keeps
        // GTK from destroying the window itself.
        owner.HandleMessage(owner.GetHWND(), WM_SYSCOMMAND, SC_CLOSE, 0);
        return TRUE; // the window closes itself (or not)
    }

    static gboolean OnWindowState(GtkWidget*, GdkEventWindowState* event, gpointer data) {
        CWindowBase& owner = static_cast<CWindowFrame*>(data)->owner_;
        // Only a change of the iconified bit is reported; other state changes such as focus or
        // maximise are ignored.
        if (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) {
            const bool iconified = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
            owner.HandleMessage(owner.GetHWND(), WM_SYSCOMMAND, iconified ? SC_MINIMIZE : SC_RESTORE, 0);
        }
        return FALSE;
    }

    // The display placed the window (x, y: its top-left on the screen).
    static gboolean OnConfigure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
        auto* frame = static_cast<CWindowFrame*>(data);
        if (frame->offscreen_) {
            return FALSE;
        }
        // The event gives the outer top-left, shadow included. Adding the margin gives the client
        // origin, the same point MoveClientTo records: (90,40) with margin 10 becomes (100,50).
        const UiPoint origin{event->x + frame->margin_, event->y + frame->margin_};
        // Configure events also come for size changes; only a new position gets past this check.
        if (frame->reportedOrigin_ == origin) {
            return FALSE; // a new size, or the same place again
        }
        frame->reportedOrigin_ = origin;
        bool byMoveTo = false;
        auto& pending = frame->pendingMoves_;
        // If the origin matches pending entry 2, entries 0 to 2 are erased and the move counts as
        // confirmed. A drag or centring matches nothing and reports false.
        for (auto at = pending.begin(); at != pending.end(); ++at) {
            if (*at == origin) {
                // Moves asked before this one were overtaken by it.
                pending.erase(pending.begin(), at + 1);
                byMoveTo = true;
                break;
            }
        }
        frame->owner_.OnMoved(origin, byMoveTo);
        return FALSE;
    }

    static void OnRealize(GtkWidget* widget, gpointer data) {
        auto* frame = static_cast<CWindowFrame*>(data);
        // The input shape needs a realized GdkWindow, so the SetClientSize calls made before
        // realization have no effect until this one.
        frame->UpdateInputShape();
        // The frame clock exists only once the window is realized. A reference is kept so the
        // handler can be disconnected later. The !clock_ test prevents a second connection.
        if (!frame->offscreen_ && !frame->firstFrame_ && !frame->clock_) {
            if (GdkFrameClock* clock = gdk_window_get_frame_clock(gtk_widget_get_window(widget))) {
                frame->clock_ = GDK_FRAME_CLOCK(g_object_ref(clock));
                g_signal_connect(clock, "after-paint", G_CALLBACK(&Handlers::OnAfterPaint), frame);
            }
        }
    }

    // Dropping the clock here means a later realize connects again, but only while the first frame
    // has not yet been seen.
    static void OnUnrealize(GtkWidget*, gpointer data) { static_cast<CWindowFrame*>(data)->DisconnectFrameClock(); }

    // Runs when GTK destroys the window. The pointers are cleared so later calls become no-ops,
    // and the widget host is detached from widgets that no longer exist.
    static void OnDestroyed(GtkWidget*, gpointer data) {
        auto* frame = static_cast<CWindowFrame*>(data);
        frame->DisconnectFrameClock();
        frame->DisconnectScreen();
        frame->window_ = nullptr;
        frame->layout_ = nullptr;
        if (CWidgetHost* host = frame->owner_.WidgetHost()) {
            host->Detach();
        }
    }

    // A compositing manager starting or stopping can change whether a shadow margin is wanted.
    static void OnCompositedChanged(GdkScreen*, gpointer data) { static_cast<CWindowFrame*>(data)->ApplyMargin(); }
};

CWindowFrame::CWindowFrame(CWindowBase& owner, bool offscreen) : owner_(owner), offscreen_(offscreen) {}

// The frame's handlers are disconnected before the window is destroyed, so OnDestroyed does not
// run on an object that is being torn down.
CWindowFrame::~CWindowFrame() {
    DisconnectFrameClock();
    DisconnectScreen();
    if (window_) {
        g_signal_handlers_disconnect_by_data(window_, this);
        gtk_widget_destroy(window_);
        window_ = nullptr;
        layout_ = nullptr;
    }
}

// Passing nullopt goes back to asking the screen.
void CWindowFrame::AssumeComposited(std::optional<bool> composited) {
    AssumedComposited() = composited;
}

GtkWindow* CWindowFrame::Gtk() const {
    return window_ ? GTK_WINDOW(window_) : nullptr;
}

bool CWindowFrame::ScreenComposited() const {
    if (AssumedComposited()) {
        return *AssumedComposited();
    }
    // Without a window, and with nothing assumed, the answer is false.
    return window_ && gdk_screen_is_composited(gtk_widget_get_screen(window_));
}

// On a screen that does not composite, the margin is 0; otherwise its size comes from the window's
// attributes in the skin.
int CWindowFrame::WantedMargin() const {
    // Off-screen renders always show the shadow: they are composed by us.
    if (!offscreen_ && !ScreenComposited()) {
        return 0;
    }
    return CSkinPainter::ShadowMargin(owner_.PaintManager().Window());
}

void CWindowFrame::Build(const std::string& title, const CWindowFrame* transientFor) {
    GtkWidget* window = offscreen_ ? gtk_offscreen_window_new() : gtk_window_new(GTK_WINDOW_TOPLEVEL);
    window_ = window;
    GdkScreen* screen = gtk_widget_get_screen(window);
    // An RGBA visual is used when the screen offers one, so the shadow and clear areas can be
    // transparent. app_paintable lets OnDraw paint the background instead of the theme.
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) {
        gtk_widget_set_visual(window, visual);
    }
    gtk_widget_set_app_paintable(window, TRUE);
    gtk_window_set_title(GTK_WINDOW(window), title.c_str());
    if (!offscreen_) {
        gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
        gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
        if (transientFor && transientFor->window_) {
            // Being transient for the owner keeps the window tied to it, for example stacked above
            // it.
            gtk_window_set_transient_for(GTK_WINDOW(window), transientFor->Gtk());
        }
        // A compositing manager may start or stop while the window is open.
        screen_ = GDK_SCREEN(g_object_ref(screen));
        g_signal_connect(screen, "composited-changed", G_CALLBACK(&Handlers::OnCompositedChanged), this);
    }
    // STRUCTURE_MASK brings configure, state and map events.
    gtk_widget_add_events(window,
                          GDK_BUTTON_PRESS_MASK | GDK_POINTER_MOTION_MASK | GDK_KEY_PRESS_MASK | GDK_STRUCTURE_MASK);
    g_signal_connect(window, "draw", G_CALLBACK(&Handlers::OnDraw), this);
    g_signal_connect_after(window, "draw", G_CALLBACK(&Handlers::OnDrawn), this);
    g_signal_connect(window, "button-press-event", G_CALLBACK(&Handlers::OnButtonPress), this);
    g_signal_connect(window, "motion-notify-event", G_CALLBACK(&Handlers::OnMotion), this);
    g_signal_connect(window, "key-press-event", G_CALLBACK(&Handlers::OnKeyPress), this);
    g_signal_connect(window, "delete-event", G_CALLBACK(&Handlers::OnDelete), this);
    g_signal_connect(window, "window-state-event", G_CALLBACK(&Handlers::OnWindowState), this);
    g_signal_connect(window, "configure-event", G_CALLBACK(&Handlers::OnConfigure), this);
    g_signal_connect(window, "realize", G_CALLBACK(&Handlers::OnRealize), this);
    g_signal_connect(window, "unrealize", G_CALLBACK(&Handlers::OnUnrealize), this);
    g_signal_connect(window, "destroy", G_CALLBACK(&Handlers::OnDestroyed), this);

    layout_ = gtk_layout_new(nullptr, nullptr);
    gtk_widget_add_events(layout_, GDK_BUTTON_PRESS_MASK | GDK_POINTER_MOTION_MASK);
    // No data is passed because OnLayoutDraw uses no frame state.
    g_signal_connect(layout_, "draw", G_CALLBACK(&Handlers::OnLayoutDraw), nullptr);
    gtk_container_add(GTK_CONTAINER(window), layout_);
    gtk_widget_show(layout_);
    // The layout is inset by the margin on all four sides, so the window is the client size plus
    // twice the margin in each direction.
    margin_ = WantedMargin();
    gtk_widget_set_margin_start(layout_, margin_);
    gtk_widget_set_margin_end(layout_, margin_);
    gtk_widget_set_margin_top(layout_, margin_);
    gtk_widget_set_margin_bottom(layout_, margin_);
    const WindowAttributes& attrs = owner_.PaintManager().Window();
    // Opacity is applied only to layered windows below 255; for example, 204 gives 0.8.
    if (attrs.layered && attrs.layeredOpacity < 255) {
        gtk_widget_set_opacity(window, attrs.layeredOpacity / 255.0);
    }
}

void CWindowFrame::Destroy() {
    if (window_) {
        // window_ is left alone here; the destroy signal is still connected, and OnDestroyed
        // clears it.
        gtk_widget_destroy(window_); // OnDestroyed forgets it
    }
}

void CWindowFrame::SetClientSize(UiSize client) {
    // The size is stored even without a window because OnDraw, ApplyMargin and HasItsSize read it.
    // Client 300x200 with margin 12 makes the window 324x224.
    client_ = client;
    if (!window_) {
        return;
    }
    gtk_widget_set_size_request(layout_, client.cx, client.cy);
    gtk_layout_set_size(GTK_LAYOUT(layout_), static_cast<guint>(client.cx), static_cast<guint>(client.cy));
    gtk_window_resize(Gtk(), client.cx + 2 * margin_, client.cy + 2 * margin_);
    UpdateInputShape();
    gtk_widget_queue_draw(window_);
}

void CWindowFrame::ApplyMargin() {
    if (!window_) {
        return;
    }
    const int margin = WantedMargin();
    // If the margin is unchanged, no resize happens. Otherwise the layout is inset again, and
    // SetClientSize resizes the window and redoes the input shape.
    if (margin == margin_) {
        return;
    }
    margin_ = margin;
    gtk_widget_set_margin_start(layout_, margin_);
    gtk_widget_set_margin_end(layout_, margin_);
    gtk_widget_set_margin_top(layout_, margin_);
    gtk_widget_set_margin_bottom(layout_, margin_);
    SetClientSize(client_);
}

void CWindowFrame::UpdateInputShape() {
    if (!window_ || offscreen_ || !gtk_widget_get_realized(window_)) {
        return;
    }
    if (margin_ == 0) {
        // A null region makes the whole window take input again.
        gtk_widget_input_shape_combine_region(window_, nullptr); // the whole window
        return;
    }
    // Clicks on the shadow reach whatever lies behind the window.
    const cairo_rectangle_int_t rect{margin_, margin_, client_.cx, client_.cy};
    cairo_region_t* region = cairo_region_create_rectangle(&rect);
    gtk_widget_input_shape_combine_region(window_, region);
    cairo_region_destroy(region);
}

void CWindowFrame::DisconnectScreen() {
    if (screen_) {
        // Removes every handler that has this frame as its data, then drops the reference taken in
        // Build.
        g_signal_handlers_disconnect_by_data(screen_, this);
        g_object_unref(screen_);
        screen_ = nullptr;
    }
}

void CWindowFrame::DisconnectFrameClock() {
    if (clock_) {
        g_signal_handlers_disconnect_by_data(clock_, this);
        g_object_unref(clock_);
        clock_ = nullptr;
    }
}

void CWindowFrame::Show(bool takeFocus) {
    if (!window_ || offscreen_) {
        return;
    }
    // With takeFocus false, the window maps without the focus and refuses it; Present turns
    // accept-focus back on.
    gtk_window_set_focus_on_map(Gtk(), takeFocus);
    gtk_window_set_accept_focus(Gtk(), takeFocus);
    gtk_widget_show(window_);
    if (takeFocus) {
        gtk_window_present(Gtk());
    }
}

void CWindowFrame::Hide() {
    if (window_ && !offscreen_) {
        gtk_widget_hide(window_);
    }
}

bool CWindowFrame::Visible() const {
    return window_ && gtk_widget_get_visible(window_);
}

void CWindowFrame::Place(int x, int y) {
    // An off-screen window has no place on the screen, so it is only shown, which lets it render.
    if (window_ && offscreen_) {
        gtk_widget_show(window_);
    } else if (window_) {
        gtk_window_move(Gtk(), x, y);
    }
}

void CWindowFrame::CenterOn(const CWindowFrame* owner) {
    if (!window_ || offscreen_) {
        return;
    }
    // Centring uses outer sizes, shadow included. A work area of 0,0,1920x1040 and a window of
    // 400x300 give the position (760,370).
    int width = 0;
    int height = 0;
    gtk_window_get_size(Gtk(), &width, &height);
    GdkRectangle area{0, 0, 0, 0};
    if (owner && owner->window_) {
        gtk_window_get_position(owner->Gtk(), &area.x, &area.y);
        gtk_window_get_size(owner->Gtk(), &area.width, &area.height);
    } else {
        GdkDisplay* display = gtk_widget_get_display(window_);
        GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
        // When no primary monitor is set, the first monitor is used.
        if (!monitor) {
            monitor = gdk_display_get_monitor(display, 0);
        }
        if (monitor) {
            gdk_monitor_get_workarea(monitor, &area);
        }
    }
    gtk_window_move(Gtk(), area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
}

bool CWindowFrame::SetIcon(std::span<const std::uint8_t> bytes) {
    if (!window_ || offscreen_) {
        // An off-screen window has no icon to set, and this reports true.
        return true;
    }
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    // gdk-pixbuf picks the image format from the bytes. Both the write and the close must succeed.
    const bool loaded = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), nullptr) &&
                        gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* icon = loaded ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (icon) {
        gtk_window_set_icon(Gtk(), icon);
    } else if (!loaded) {
        // A failed write skips the close in the condition above, so the loader is closed here
        // before it is released.
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    // The pixbuf belongs to the loader, and gtk_window_set_icon takes its own reference, so
    // releasing the loader afterwards is fine.
    g_object_unref(loader);
    return icon != nullptr;
}

void CWindowFrame::SetModal() {
    if (window_ && !offscreen_) {
        gtk_window_set_modal(Gtk(), TRUE);
    }
}

void CWindowFrame::Minimize() {
    if (window_ && !offscreen_) {
        gtk_window_iconify(Gtk());
    }
}

void CWindowFrame::Restore() {
    if (window_ && !offscreen_) {
        gtk_window_deiconify(Gtk());
    }
}

void CWindowFrame::Activate() {
    if (window_ && !offscreen_) {
        // Deiconifying first brings a minimised window back before it is raised and focused.
        gtk_window_deiconify(Gtk());
        gtk_window_present(Gtk());
    }
}

void CWindowFrame::Present() {
    if (window_ && !offscreen_) {
        // Undoes a Show(false) that made the window refuse focus.
        gtk_window_set_accept_focus(Gtk(), TRUE);
        Activate();
    }
}

void CWindowFrame::MoveClientTo(UiPoint clientOrigin) {
    if (!window_ || offscreen_) {
        return;
    }
    // A move to where the window already is brings no confirmation, and a
    // window that never hears back about its moves (the desktop refused them)
    // keeps only the latest few.
    constexpr std::size_t kPendingLimit = 8;
    // A move to the origin already reported would get no configure with a new origin, so it is not
    // recorded. When 8 entries are waiting, the oldest is dropped to make room.
    if (reportedOrigin_ != clientOrigin) {
        if (pendingMoves_.size() >= kPendingLimit) {
            pendingMoves_.erase(pendingMoves_.begin());
        }
        pendingMoves_.push_back(clientOrigin);
    }
    // The outer window is moved so the client lands on the point: client (100,50) with margin 10
    // moves the window to (90,40).
    gtk_window_move(Gtk(), clientOrigin.x - margin_, clientOrigin.y - margin_);
}

void CWindowFrame::SetKeepAbove(bool above) {
    if (window_ && !offscreen_) {
        gtk_window_set_keep_above(Gtk(), above);
    }
}

void CWindowFrame::SetInputEnabled(bool enabled) {
    // The press and key handlers check this flag. Making the layout insensitive stops the
    // controls' widgets from reacting too.
    inputEnabled_ = enabled;
    if (layout_) {
        gtk_widget_set_sensitive(layout_, enabled);
    }
}

UiPoint CWindowFrame::ClientOrigin() const {
    UiPoint origin;
    if (!window_) {
        return origin;
    }
    GdkWindow* window = gtk_widget_get_window(window_);
    // On-screen, GDK is asked where the top-level's GdkWindow is. Otherwise, when off-screen or
    // not yet realized, GTK's recorded position is used; the margin is added in both cases.
    if (window && !offscreen_) {
        gdk_window_get_origin(window, &origin.x, &origin.y);
    } else {
        gtk_window_get_position(Gtk(), &origin.x, &origin.y);
    }
    origin.x += margin_;
    origin.y += margin_;
    return origin;
}

bool CWindowFrame::HasItsSize() const {
    // True only once the allocation matches the client plus both margins, e.g. 324x224 for client
    // 300x200 and margin 12, so it is false while a resize is still pending.
    return window_ && gtk_widget_get_visible(window_) &&
           gtk_widget_get_allocated_width(window_) == client_.cx + 2 * margin_ &&
           gtk_widget_get_allocated_height(window_) == client_.cy + 2 * margin_;
}

bool CWindowFrame::Drawable() const {
    // Drawable means the widget is both visible and mapped.
    return window_ && gtk_widget_is_drawable(window_);
}

GtkWidget* CWindowFrame::FocusWidget() const {
    return window_ ? gtk_window_get_focus(Gtk()) : nullptr;
}
