// One timer of a window, shared by its GLib source and the WM_TIMER message it
// posted: the source posts only while no message is pending, and taking the
// message from the queue clears pending (and drops it when the timer was killed).
#pragma once

#include <atomic>

#include "platform/message_types.h"

struct TimerState {
    HWND hwnd = 0;
    UINT_PTR id = 0;
    std::atomic<bool> pending{false};
    std::atomic<bool> killed{false};

    // Called when the loop takes the timer's message; false when it is to be dropped.
    bool Take() {
        pending = false;
        return !killed;
    }
};
