// Message queue on an eventfd watched by the thread's GLib main context.
#include "platform/message_loop.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <glib-unix.h>
#include <glib.h>
#include <mutex>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/linux/send_slot.h"
#include "platform/window_manager.h"

namespace {
thread_local CMessageLoop* t_currentLoop = nullptr;
}

struct CMessageLoop::Impl {
    CMessageLoop* owner = nullptr;
    GMainContext* context = nullptr;
    bool ownContext = false;
    int eventFd = -1;
    GSource* source = nullptr;
    std::thread::id thread;
    std::mutex lock;
    std::deque<WindowMessage> queue;
    std::atomic<bool> quit{false};
    std::atomic<int> quitCode{0};
    int depth = 0;
    std::function<bool(const WindowMessage&)> preTranslate;

    void Signal() const {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(eventFd, &one, sizeof(one));
    }

    static gboolean OnReadable(gint fd, GIOCondition, gpointer data) {
        auto* impl = static_cast<Impl*>(data);
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = ::read(fd, &count, sizeof(count));
        impl->Drain();
        return G_SOURCE_CONTINUE;
    }

    // Dispatches one queued message per wake-up and re-arms the eventfd while
    // more wait, so every loop level (a modal loop started by a handler too)
    // re-checks its own end condition between two messages.
    void Drain() {
        if (quit.load()) {
            return; // the messages stay for a later run
        }
        WindowMessage message;
        {
            std::lock_guard<std::mutex> guard(lock);
            if (queue.empty()) {
                return;
            }
            message = std::move(queue.front());
            queue.pop_front();
            if (!queue.empty()) {
                Signal();
            }
        }
        if (message.message == WM_QUIT) {
            quitCode.store(static_cast<int>(message.wParam));
            quit.store(true);
            return;
        }
        if (preTranslate && preTranslate(message)) {
            if (message.sendSlot) {
                message.sendSlot->Complete(0, true);
            }
            return;
        }
        CWindowManager::Instance().Dispatch(message);
    }
};

CMessageLoop::CMessageLoop(bool ownContext) : impl_(std::make_unique<Impl>()) {
    impl_->owner = this;
    impl_->thread = std::this_thread::get_id();
    impl_->ownContext = ownContext;
    if (ownContext) {
        impl_->context = g_main_context_new();
        g_main_context_push_thread_default(impl_->context);
    } else {
        impl_->context = g_main_context_ref_thread_default();
    }
    impl_->eventFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    impl_->source = g_unix_fd_source_new(impl_->eventFd, G_IO_IN);
    g_source_set_callback(impl_->source, G_SOURCE_FUNC(&Impl::OnReadable), impl_.get(), nullptr);
    g_source_set_can_recurse(impl_->source, TRUE);
    g_source_attach(impl_->source, impl_->context);
    t_currentLoop = this;
}

CMessageLoop::~CMessageLoop() {
    CWindowManager::Instance().OnLoopDestroyed(this);
    g_source_destroy(impl_->source);
    g_source_unref(impl_->source);
    {
        std::lock_guard<std::mutex> guard(impl_->lock);
        for (WindowMessage& message : impl_->queue) {
            if (message.sendSlot) {
                message.sendSlot->Complete(0, false);
            }
        }
        impl_->queue.clear();
    }
    ::close(impl_->eventFd);
    if (impl_->ownContext) {
        g_main_context_pop_thread_default(impl_->context);
    }
    g_main_context_unref(impl_->context);
    if (t_currentLoop == this) {
        t_currentLoop = nullptr;
    }
}

CMessageLoop* CMessageLoop::Current() { return t_currentLoop; }

void CMessageLoop::Post(WindowMessage message) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->queue.push_back(std::move(message));
    impl_->Signal();
}

int CMessageLoop::Run() {
    ++impl_->depth;
    while (!impl_->quit.load()) {
        g_main_context_iteration(impl_->context, TRUE);
    }
    --impl_->depth;
    const int code = impl_->quitCode.load();
    if (impl_->depth == 0) {
        impl_->quit.store(false); // the outermost loop consumes the quit
        std::lock_guard<std::mutex> guard(impl_->lock);
        if (!impl_->queue.empty()) {
            impl_->Signal(); // leftovers wait for the next run
        }
    }
    return code;
}

bool CMessageLoop::RunModal(const std::function<bool()>& done) {
    ++impl_->depth;
    while (!impl_->quit.load() && !done()) {
        g_main_context_iteration(impl_->context, TRUE);
    }
    --impl_->depth;
    return !impl_->quit.load();
}

void CMessageLoop::Quit(int code) {
    impl_->quitCode.store(code);
    impl_->quit.store(true);
    g_main_context_wakeup(impl_->context);
}

bool CMessageLoop::QuitRequested() const { return impl_->quit.load(); }

void CMessageLoop::Wake() { g_main_context_wakeup(impl_->context); }

void CMessageLoop::SetPreTranslateHook(std::function<bool(const WindowMessage&)> hook) {
    impl_->preTranslate = std::move(hook);
}

std::thread::id CMessageLoop::OwnerThread() const { return impl_->thread; }

void* CMessageLoop::NativeContext() const { return impl_->context; }

void PostQuitMessage(int code) {
    if (CMessageLoop* loop = CMessageLoop::Current()) {
        loop->Quit(code);
    }
}
