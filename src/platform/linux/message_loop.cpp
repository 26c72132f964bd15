// Message queue on an eventfd watched by the thread's GLib main context.
#include "platform/message_loop.h"

#include <atomic>
#include <deque>
#include <glib-unix.h>
#include <glib.h>
#include <mutex>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/linux/send_slot.h"
#include "platform/loop_latency_probe.h"
#include "platform/linux/timer_state.h"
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
    // sync->lock guards the two queues and refusingSends; senders of this thread wait on sync->wake.
    std::shared_ptr<SendWaiter> sync = std::make_shared<SendWaiter>();
    std::deque<WindowMessage> queue; // posted messages
    std::deque<WindowMessage> sent;  // calls from other threads, answered before posted messages
    bool refusingSends = false;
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

    static void Refuse(std::deque<WindowMessage>& calls) {
        for (WindowMessage& message : calls) {
            message.sendSlot->Complete(0, false);
        }
        calls.clear();
    }

    // Ends every loop level; the calls waiting here are answered as not delivered
    // and later ones refused, since nothing would run them before the loop ends.
    void RequestQuit(int code) {
        std::deque<WindowMessage> refused;
        {
            std::lock_guard<std::mutex> guard(sync->lock);
            quitCode.store(code);
            quit.store(true);
            refusingSends = true;
            refused.swap(sent);
        }
        Refuse(refused); // outside the lock: completing takes the senders' locks
    }

    void Deliver(const WindowMessage& message) {
        if (message.timer && !message.timer->Take()) {
            return; // killed or restarted since this expiry was queued
        }
        if (preTranslate && preTranslate(message)) {
            if (message.sendSlot) {
                message.sendSlot->Complete(0, true);
            }
            return;
        }
        CWindowManager::Instance().Dispatch(message);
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
            std::lock_guard<std::mutex> guard(sync->lock);
            std::deque<WindowMessage>& from = sent.empty() ? queue : sent;
            if (from.empty()) {
                return;
            }
            message = std::move(from.front());
            from.pop_front();
            if (!queue.empty() || !sent.empty()) {
                Signal();
            }
        }
        if (message.message == WM_QUIT) {
            RequestQuit(static_cast<int>(message.wParam));
            if (message.sendSlot) {
                message.sendSlot->Complete(0, true);
            }
            return;
        }
        Deliver(message);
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
    std::deque<WindowMessage> refused;
    std::deque<WindowMessage> dropped;
    {
        std::lock_guard<std::mutex> guard(impl_->sync->lock);
        impl_->refusingSends = true;
        refused.swap(impl_->sent);
        dropped.swap(impl_->queue);
    }
    Impl::Refuse(refused);
    dropped.clear(); // frees the payloads of messages nobody will handle
    ::close(impl_->eventFd);
    if (impl_->ownContext) {
        g_main_context_pop_thread_default(impl_->context);
    }
    g_main_context_unref(impl_->context);
    if (t_currentLoop == this) {
        t_currentLoop = nullptr;
    }
}

CMessageLoop* CMessageLoop::Current() {
    return t_currentLoop;
}

bool CMessageLoop::Post(WindowMessage message) {
    std::lock_guard<std::mutex> guard(impl_->sync->lock);
    if (message.sendSlot) {
        if (impl_->refusingSends) {
            return false;
        }
        impl_->sent.push_back(std::move(message));
        impl_->sync->wake.notify_all(); // the owner may be waiting on a call of its own
    } else {
        impl_->queue.push_back(std::move(message));
    }
    impl_->Signal();
    return true;
}

void CMessageLoop::Discard(HWND hwnd) {
    std::deque<WindowMessage> refused;
    std::deque<WindowMessage> dropped;
    {
        std::lock_guard<std::mutex> guard(impl_->sync->lock);
        for (std::deque<WindowMessage>* from : {&impl_->sent, &impl_->queue}) {
            std::deque<WindowMessage> kept;
            for (WindowMessage& message : *from) {
                // A WM_QUIT is the loop's, not the window's, whatever handle it was posted to.
                const bool mine = message.hwnd == hwnd && message.message != WM_QUIT;
                (mine ? (message.sendSlot ? refused : dropped) : kept).push_back(std::move(message));
            }
            from->swap(kept);
        }
    }
    Impl::Refuse(refused);
}

int CMessageLoop::Run() {
    if (impl_->depth == 0 && !impl_->ownContext) {
        CLoopLatencyProbe::StartFromTestSeam(); // the UI thread's loop, in benchmarks only
    }
    if (impl_->depth == 0 && !impl_->quit.load()) {
        std::lock_guard<std::mutex> guard(impl_->sync->lock);
        impl_->refusingSends = false; // a loop that runs again answers calls again
    }
    ++impl_->depth;
    while (!impl_->quit.load()) {
        g_main_context_iteration(impl_->context, TRUE);
    }
    --impl_->depth;
    const int code = impl_->quitCode.load();
    if (impl_->depth == 0) {
        impl_->quit.store(false); // the outermost loop consumes the quit
        std::lock_guard<std::mutex> guard(impl_->sync->lock);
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
    impl_->RequestQuit(code);
    g_main_context_wakeup(impl_->context);
}

bool CMessageLoop::QuitRequested() const {
    return impl_->quit.load();
}

void CMessageLoop::Wake() {
    g_main_context_wakeup(impl_->context);
}

void CMessageLoop::SetPreTranslateHook(std::function<bool(const WindowMessage&)> hook) {
    impl_->preTranslate = std::move(hook);
}

std::thread::id CMessageLoop::OwnerThread() const {
    return impl_->thread;
}

void* CMessageLoop::NativeContext() const {
    return impl_->context;
}

std::shared_ptr<SendSlot> CMessageLoop::MakeSendSlot() {
    CMessageLoop* own = Current();
    return std::make_shared<SendSlot>(own ? own->impl_->sync : std::make_shared<SendWaiter>());
}

LRESULT CMessageLoop::AwaitSendSlot(SendSlot& slot, bool* delivered) {
    CMessageLoop* own = Current();
    Impl* answering = own && own->impl_->sync == slot.waiter ? own->impl_.get() : nullptr;
    std::unique_lock<std::mutex> guard(slot.waiter->lock);
    while (!slot.completed) {
        if (answering && !answering->sent.empty()) {
            WindowMessage call = std::move(answering->sent.front());
            answering->sent.pop_front();
            guard.unlock();
            answering->Deliver(call);
            guard.lock();
            continue;
        }
        slot.waiter->wake.wait(guard);
    }
    if (delivered) {
        *delivered = slot.delivered;
    }
    return slot.result;
}

void PostQuitMessage(int code) {
    if (CMessageLoop* loop = CMessageLoop::Current()) {
        loop->Quit(code);
    }
}
