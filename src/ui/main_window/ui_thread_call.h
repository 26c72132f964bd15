// Runs code on the window's thread: a worker's call that waits for its result
// (a question, a folder choice), or a one-way update. A call that cannot run
// because the window is closing is refused at once, so no worker waits for a
// window that will not answer.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "platform/message_types.h"

class CUiThreadCall {
public:
    // Binds to the calling thread, which must be the window's thread.
    CUiThreadCall();
    CUiThreadCall(const CUiThreadCall&) = delete;
    CUiThreadCall& operator=(const CUiThreadCall&) = delete;

    // The window whose handler passes WM_UI_THREAD_CALL and WM_UI_THREAD_POST
    // to HandleMessage; 0 until it exists.
    void SetWindow(HWND window) { window_ = window; }
    HWND Window() const { return window_.load(); }
    bool OnWindowThread() const { return std::this_thread::get_id() == owner_; }

    // Runs call on the window's thread and waits until it has run: directly on
    // that thread, else through a message sent to the window. False when the
    // call did not run: no window, calls refused, the window's loop quitting or
    // the window gone before the call came up.
    bool Run(const std::function<void()>& call);
    // Queues call for the window's thread without waiting; false when it was not
    // queued. A queued call that never comes up is dropped unrun.
    bool Post(std::function<void()> call);

    // From now on every call is refused (the window is closing); calls already
    // queued are dropped when they come up.
    void Refuse() { refused_ = true; }
    bool Refused() const { return refused_.load(); }

    // The window's handler for the two messages: runs the call the message
    // carries. False for any other message. result: 1 when the call ran. Only
    // calls this object made run: a message whose lParam names anything else
    // (it did not come from Run or Post) runs nothing.
    bool HandleMessage(UINT message, LPARAM lParam, LRESULT& result);

    // The calls that may run: those of waiting Run calls and of queued posts.
    struct LiveCalls;

private:
    std::shared_ptr<LiveCalls> live_;
    std::thread::id owner_;
    std::atomic<HWND> window_{0};
    std::atomic<bool> refused_{false};
};
