// Child of window_startup_bench: the peer, a plain GTK 3 program showing an
// undecorated 600 x 440 window with a button, a label, an entry and a
// progress bar. Once its first frame is on the display it prints
// "frame <steady clock ns>" and waits to be ended.
#include <chrono>
#include <cstdio>
#include <gtk/gtk.h>

namespace {

bool g_drawn = false;
bool g_reported = false;

gboolean OnDrawn(GtkWidget*, cairo_t*, gpointer) {
    g_drawn = true;
    return FALSE;
}

void OnAfterPaint(GdkFrameClock*, gpointer window) {
    if (!g_drawn || g_reported) {
        return;
    }
    g_reported = true;
    gdk_display_sync(gtk_widget_get_display(GTK_WIDGET(window)));
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    std::printf("frame %lld\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
    std::fflush(stdout);
}

void OnRealize(GtkWidget* window, gpointer) {
    g_signal_connect(gdk_window_get_frame_clock(gtk_widget_get_window(window)), "after-paint",
                     G_CALLBACK(&OnAfterPaint), window);
}

} // namespace

int main(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), 600, 440);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_container_set_border_width(GTK_CONTAINER(box), 24);
    gtk_box_pack_start(GTK_BOX(box), gtk_label_new("Ready to install"), FALSE, FALSE, 0);
    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(entry), "/opt/product");
    gtk_box_pack_start(GTK_BOX(box), entry, FALSE, FALSE, 0);
    GtkWidget* progress = gtk_progress_bar_new();
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(progress), 0.4);
    gtk_box_pack_start(GTK_BOX(box), progress, FALSE, FALSE, 0);
    gtk_box_pack_end(GTK_BOX(box), gtk_button_new_with_label("Install"), FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(window), box);
    g_signal_connect(window, "realize", G_CALLBACK(&OnRealize), nullptr);
    g_signal_connect_after(window, "draw", G_CALLBACK(&OnDrawn), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(&gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main(); // the benchmark ends the process
    return 0;
}
