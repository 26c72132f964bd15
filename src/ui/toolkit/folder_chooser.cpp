// The folder chooser on the platform's chooser process, waited for in a nested
// loop of the thread's message loop so that a quit, or the owner's end, ends it.
#include "ui/toolkit/folder_chooser.h"

#include <gtk/gtk.h>

#include "common/simple_log.h"
#include "platform/folder_choice_process.h"
#include "platform/message_loop.h"
#include "platform/text_convert.h"
#include "platform/window_manager.h"
#include "ui/toolkit/widget_host.h"
#include "ui/toolkit/window_base.h"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace {

// One run of the dialog, shared with the loop that runs meanwhile (which may
// destroy the dialog's owner, or this chooser).
struct DialogRun {
    bool cancelled = false;
    bool chooserGone = false; // the CFolderChooser is gone: nothing of it may be touched
};

// The owner's X window, for the dialog to stay above; 0 when there is none.
unsigned long OwnerWindowId(CWindowBase* owner) {
    if (owner == nullptr || owner->WidgetHost() == nullptr || owner->PaintManager().GetRoot() == nullptr) {
        return 0;
    }
    GtkWidget* widget = owner->WidgetHost()->WidgetOf(*owner->PaintManager().GetRoot());
    GtkWidget* toplevel = widget != nullptr ? gtk_widget_get_toplevel(widget) : nullptr;
    GdkWindow* window = toplevel != nullptr ? gtk_widget_get_window(toplevel) : nullptr;
#ifdef GDK_WINDOWING_X11
    if (window != nullptr && GDK_IS_X11_WINDOW(window)) {
        return gdk_x11_window_get_xid(window);
    }
#endif
    (void)window;
    return 0;
}

// The chosen folder as the caller's text, without a trailing "/".
std::wstring ChosenPath(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return Utf8ToWide(path);
}

} // namespace

struct CFolderChooser::Impl {
    CWindowBase* owner = nullptr;
    // Shared with a running Choose, which may outlive this chooser by a little.
    std::shared_ptr<CFolderChoiceProcess> process;
    std::shared_ptr<DialogRun> run;
};

CFolderChooser::CFolderChooser(CWindowBase* owner) : impl_(std::make_unique<Impl>()) {
    impl_->owner = owner;
}

CFolderChooser::~CFolderChooser() {
    if (impl_->run) {
        impl_->run->chooserGone = true;
    }
    if (impl_->process) {
        impl_->process->Stop();
    }
}

std::wstring CFolderChooser::Choose(const std::wstring& title, const std::wstring& startFolder) {
    if (impl_->process) {
        Log(2, "[WARN] folder chooser: already open");
        return {};
    }
    const HWND ownerHwnd = impl_->owner != nullptr ? impl_->owner->GetHWND() : 0;
    FolderChoiceRequest request;
    request.title = WideToUtf8(title);
    request.startFolder = WideToUtf8(startFolder);
    request.ownerWindow = OwnerWindowId(impl_->owner);
    const auto process = std::make_shared<CFolderChoiceProcess>();
    if (!process->Start(request)) {
        Log(1, "[ERROR] folder chooser: the dialog could not be shown");
        return {};
    }
    const auto run = std::make_shared<DialogRun>();
    impl_->process = process;
    impl_->run = run;
    // The owner takes no input while the choice runs, as under a modal box: a
    // click on it meanwhile could act on the folder that is being replaced.
    CWindowBase* owner = impl_->owner;
    const bool ownerInput = owner != nullptr && ownerHwnd != 0 && owner->IsInputEnabled();
    if (ownerInput) {
        owner->EnableInput(false);
    }
    // The owner's end is its window's end (the dialog's process is not ours to
    // destroy with it): checked on every turn of the loop.
    const auto ownerGone = [ownerHwnd] { return ownerHwnd != 0 && !IsWindow(ownerHwnd); };
    const auto done = [&] { return run->chooserGone || run->cancelled || process->Finished() || ownerGone(); };
    bool quit = false;
    if (CMessageLoop* loop = CMessageLoop::Current()) {
        quit = !loop->RunModal(done);
    } else {
        while (!done()) {
            g_main_context_iteration(nullptr, TRUE);
        }
    }
    if (ownerInput && IsWindow(ownerHwnd)) {
        owner->EnableInput(true);
    }
    if (run->chooserGone) {
        return {}; // destroyed by what the loop ran; its destructor stopped the process
    }
    impl_->process.reset();
    impl_->run.reset();
    if (quit || run->cancelled || !process->Finished() || ownerGone()) {
        process->Stop(); // killed and reaped
        return {};
    }
    const std::string chosen = process->Result();
    return chosen.empty() ? std::wstring() : ChosenPath(chosen);
}

void CFolderChooser::Cancel() {
    if (impl_->run) {
        impl_->run->cancelled = true;
        impl_->process->Stop();
    }
}

int CFolderChooser::DialogProcessId() const {
    return impl_->process ? impl_->process->Pid() : -1;
}
