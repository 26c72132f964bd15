// The taskbar attention blink on the before page: every 500 ms tick counts on;
// from the sixth tick the button alternates full and empty until the twelfth,
// then the cycle starts again, so an unfocused window flashes for three seconds
// out of every six. A focused window stops the blink and restarts the cycle.
#pragma once

#include <optional>

class CTaskbarBlink {
public:
    static constexpr unsigned kTimerId = 1990;
    static constexpr unsigned kPeriodMs = 500;

    // One tick; focused: the window has the keyboard focus. The state to show
    // (true full, false empty), or nothing when the button stays as it is.
    std::optional<bool> Tick(bool focused);
    void Reset() { counter_ = 0; }
    int Counter() const { return counter_; }

private:
    int counter_ = 0;
};
