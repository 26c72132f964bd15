// The rendezvous of a SendMessage made from another thread: the sender waits
// until the owner thread has run the handler (or dropped the message).
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/message_types.h"

// Where a sending thread waits. A thread with a message loop shares its loop's
// waiter, whose lock also guards the calls sent to that loop, so one wait covers
// both "my call was answered" and "a call was sent to me".
struct SendWaiter {
    std::mutex lock;
    std::condition_variable wake;
};

struct SendSlot {
    explicit SendSlot(std::shared_ptr<SendWaiter> by) : waiter(std::move(by)) {}

    std::shared_ptr<SendWaiter> waiter;
    bool completed = false; // guarded by waiter->lock
    bool delivered = false;
    LRESULT result = 0;

    // The first completion counts; later ones are ignored.
    void Complete(LRESULT value, bool wasDelivered) {
        std::lock_guard<std::mutex> guard(waiter->lock);
        if (completed) {
            return;
        }
        result = value;
        delivered = wasDelivered;
        completed = true;
        waiter->wake.notify_all();
    }
};
