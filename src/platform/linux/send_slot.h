// The rendezvous of a SendMessage made from another thread: the sender waits
// until the owner thread has run the handler (or dropped the message).
#pragma once

#include <condition_variable>
#include <mutex>

#include "platform/message_types.h"

struct SendSlot {
    std::mutex lock;
    std::condition_variable done;
    bool completed = false;
    bool delivered = false;
    LRESULT result = 0;

    void Complete(LRESULT value, bool wasDelivered) {
        std::lock_guard<std::mutex> guard(lock);
        if (completed) {
            return;
        }
        result = value;
        delivered = wasDelivered;
        completed = true;
        done.notify_all();
    }

    LRESULT WaitResult(bool* wasDelivered) {
        std::unique_lock<std::mutex> guard(lock);
        done.wait(guard, [this] { return completed; });
        if (wasDelivered) {
            *wasDelivered = delivered;
        }
        return result;
    }
};
