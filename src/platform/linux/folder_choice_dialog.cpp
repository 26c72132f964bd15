// GTK's folder dialog in the chooser's child process. This process runs as the
// desktop user: creating a folder from the dialog is the user's own right here.
#include "platform/linux/folder_choice_dialog.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtk/gtk.h>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace {

// The pipe's write end the parent hands over as descriptor 3 carries the answer.
constexpr int kAnswerFd = 3;

// Repeats over short writes and EINTR; a zero-byte write counts as failure, so the loop cannot
// spin.
bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Decimal only: an empty string, trailing characters or overflow fail.
bool ParseWindowId(const char* text, unsigned long& id) {
    char* end = nullptr;
    errno = 0;
    id = std::strtoul(text, &end, 10);
    return errno == 0 && end != text && *end == '\0';
}

// Keeps the dialog above the installer's window (X11 only).
void StayAbove(GtkWidget* dialog, unsigned long ownerWindow) {
#ifdef GDK_WINDOWING_X11
    GdkDisplay* display = gtk_widget_get_display(dialog);
    if (ownerWindow == 0 || !GDK_IS_X11_DISPLAY(display)) {
        return;
    }
    gtk_widget_realize(dialog);
    GdkWindow* owner = gdk_x11_window_foreign_new_for_display(display, ownerWindow);
    if (owner != nullptr) {
        gdk_window_set_transient_for(gtk_widget_get_window(dialog), owner);
        g_object_unref(owner);
    }
#else
    (void)dialog;
    (void)ownerWindow;
#endif
}

} // namespace

int RunFolderChoiceDialog(int argc, char** argv) {
    unsigned long ownerWindow = 0;
    // Exit 2 for a wrong argument count, a bad window id or no descriptor 3.
    if (argc != 5 || !ParseWindowId(argv[4], ownerWindow) || ::fcntl(kAnswerFd, F_GETFD) < 0) {
        return 2;
    }
    // Nothing this process starts inherits the answer's pipe; it ends with its parent.
    ::fcntl(kAnswerFd, F_SETFD, FD_CLOEXEC);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
    // Checked after PR_SET_PDEATHSIG: a parent id of 1 means the parent was already gone before
    // that call, so no signal would ever come.
    if (::getppid() == 1) {
        return 2;
    }
    // Exit 3 when GTK cannot start, for example without a display.
    if (!gtk_init_check(nullptr, nullptr)) {
        return 3;
    }
    GtkWidget* dialog = gtk_file_chooser_dialog_new(argv[2], nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
                                                    g_dgettext("gtk30", "_Cancel"), GTK_RESPONSE_CANCEL,
                                                    g_dgettext("gtk30", "_Select"), GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_create_folders(chooser, TRUE);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    // The start folder is used only when it is absolute and an existing directory.
    if (const char* start = argv[3]; start[0] == '/' && g_file_test(start, G_FILE_TEST_IS_DIR)) {
        gtk_file_chooser_set_current_folder(chooser, start);
    }
    StayAbove(dialog, ownerWindow);
    int code = 0;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        if (gchar* filename = gtk_file_chooser_get_filename(chooser)) {
            const std::string path = filename;
            g_free(filename);
            // A 300-byte path gives the header bytes 0, 0, 1, 44.
            const auto size = static_cast<std::uint32_t>(path.size());
            const char header[4] = {static_cast<char>(size >> 24), static_cast<char>(size >> 16),
                                    static_cast<char>(size >> 8), static_cast<char>(size)};
            // Exit 4 when the pipe does not take the whole answer; a cancel or no filename writes
            // nothing and exits 0.
            if (!WriteAll(kAnswerFd, header, sizeof(header)) || !WriteAll(kAnswerFd, path.data(), path.size())) {
                code = 4;
            }
        }
    }
    ::close(kAnswerFd);
    gtk_widget_destroy(dialog);
    return code;
}
