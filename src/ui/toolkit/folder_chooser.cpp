// The folder chooser on GTK's file chooser dialog in folder mode, run as a
// nested loop of the thread's message loop so that a quit ends it.
#include "ui/toolkit/folder_chooser.h"

#include <gtk/gtk.h>

#include "common/simple_log.h"
#include "platform/message_loop.h"
#include "platform/text_convert.h"
#include "ui/toolkit/widget_host.h"
#include "ui/toolkit/window_base.h"

namespace {

// One run of the dialog, shared with the loop that runs meanwhile (which may
// destroy the dialog's owner, or this chooser).
struct DialogRun {
    bool done = false;
    int response = GTK_RESPONSE_CANCEL;
    bool dialogGone = false;  // destroyed from outside (with its owner)
    bool chooserGone = false; // the CFolderChooser is gone: nothing of it may be touched
};

GtkWindow* ToplevelOf(CWindowBase* owner) {
    if (owner == nullptr || owner->WidgetHost() == nullptr || owner->PaintManager().GetRoot() == nullptr) {
        return nullptr;
    }
    GtkWidget* widget = owner->WidgetHost()->WidgetOf(*owner->PaintManager().GetRoot());
    GtkWidget* toplevel = widget != nullptr ? gtk_widget_get_toplevel(widget) : nullptr;
    return toplevel != nullptr && GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
}

// The chosen folder as the caller's text: an absolute local path that reads as
// UTF-8 (another would come back as a different path), without a trailing "/".
std::wstring ChosenPath(GtkFileChooser* chooser) {
    gchar* filename = gtk_file_chooser_get_filename(chooser);
    if (filename == nullptr) {
        Log(2, "[WARN] folder chooser: the choice is not a local folder");
        return {};
    }
    std::string path = filename;
    g_free(filename);
    if (path.empty() || path.front() != '/' ||
        !g_utf8_validate(path.data(), static_cast<gssize>(path.size()), nullptr)) {
        Log(2, "[WARN] folder chooser: the chosen path is not usable text");
        return {};
    }
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return Utf8ToWide(path);
}

} // namespace

struct CFolderChooser::Impl {
    CWindowBase* owner = nullptr;
    GtkWidget* dialog = nullptr;
    std::shared_ptr<DialogRun> run;

    void DropDialog() {
        if (dialog == nullptr) {
            return;
        }
        g_signal_handlers_disconnect_matched(dialog, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, run.get());
        gtk_widget_destroy(dialog);
        dialog = nullptr;
    }
};

CFolderChooser::CFolderChooser(CWindowBase* owner) : impl_(std::make_unique<Impl>()) {
    impl_->owner = owner;
}

CFolderChooser::~CFolderChooser() {
    if (impl_->run) {
        impl_->run->chooserGone = true;
        impl_->run->done = true;
    }
    impl_->DropDialog();
}

std::wstring CFolderChooser::Choose(const std::wstring& title, const std::wstring& startFolder) {
    if (impl_->dialog != nullptr) {
        Log(2, "[WARN] folder chooser: already open");
        return {};
    }
    if (gdk_display_get_default() == nullptr) {
        Log(1, "[ERROR] folder chooser: no display");
        return {};
    }
    const std::string caption = WideToUtf8(title);
    GtkWindow* parent = ToplevelOf(impl_->owner);
    GtkWidget* dialog = gtk_file_chooser_dialog_new(caption.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
                                                    g_dgettext("gtk30", "_Cancel"), GTK_RESPONSE_CANCEL,
                                                    g_dgettext("gtk30", "_Select"), GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_create_folders(chooser, TRUE);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
    if (parent != nullptr) {
        gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ON_PARENT);
    }
    if (const std::string start = WideToUtf8(startFolder);
        !start.empty() && start.front() == '/' && g_file_test(start.c_str(), G_FILE_TEST_IS_DIR)) {
        gtk_file_chooser_set_current_folder(chooser, start.c_str());
    }

    auto run = std::make_shared<DialogRun>();
    impl_->dialog = dialog;
    impl_->run = run;
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog*, gint response, gpointer data) {
                         auto* state = static_cast<DialogRun*>(data);
                         state->response = response;
                         state->done = true;
                     }),
                     run.get());
    g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         auto* state = static_cast<DialogRun*>(data);
                         state->dialogGone = true;
                         state->done = true;
                     }),
                     run.get());
    gtk_widget_show(dialog);
    gtk_window_present(GTK_WINDOW(dialog));

    bool quit = false;
    if (CMessageLoop* loop = CMessageLoop::Current()) {
        quit = !loop->RunModal([run] { return run->done; });
    } else {
        while (!run->done) {
            g_main_context_iteration(nullptr, TRUE);
        }
    }
    if (run->chooserGone) {
        return {}; // destroyed by what the loop ran; its destructor took the dialog
    }
    std::wstring chosen;
    if (!quit && !run->dialogGone && run->response == GTK_RESPONSE_ACCEPT) {
        chosen = ChosenPath(chooser);
    }
    if (run->dialogGone) {
        impl_->dialog = nullptr; // destroyed with its owner
    }
    impl_->DropDialog();
    impl_->run.reset();
    return chosen;
}

void CFolderChooser::Cancel() {
    if (impl_->dialog != nullptr && impl_->run && !impl_->run->done) {
        gtk_dialog_response(GTK_DIALOG(impl_->dialog), GTK_RESPONSE_CANCEL);
    }
}

GtkWidget* CFolderChooser::DialogWidget() const {
    return impl_->dialog;
}
