// The blink counter of the before page.
#include "ui/main_window/taskbar_blink.h"

std::optional<bool> CTaskbarBlink::Tick(bool focused) {
    std::optional<bool> full;
    ++counter_;
    if (counter_ >= 6) {
        full = counter_ % 2 == 0;
    }
    if (counter_ >= 12) {
        counter_ = 0;
    }
    if (focused) {
        full = false;
        counter_ = 0;
    }
    return full;
}
