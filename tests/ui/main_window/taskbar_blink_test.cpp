// The before page's taskbar blink: three seconds of flashing out of every six.
#include "ui/main_window/taskbar_blink.h"

#include <gtest/gtest.h>

namespace {

TEST(TaskbarBlink, FlashesFromTheSixthTickAndRestartsAfterTheTwelfth) {
    CTaskbarBlink blink;
    std::string seen;
    for (int tick = 1; tick <= 24; ++tick) {
        const std::optional<bool> full = blink.Tick(false);
        seen += full ? (*full ? 'F' : 'e') : '.';
    }
    // Ticks 1-5 leave the button alone; 6..12 alternate, 12 (even) full, then again.
    EXPECT_EQ(seen, ".....FeFeFeF.....FeFeFeF");
}

TEST(TaskbarBlink, FocusEmptiesTheButtonAndRestartsTheCycle) {
    CTaskbarBlink blink;
    for (int tick = 0; tick < 7; ++tick) {
        blink.Tick(false);
    }
    EXPECT_EQ(blink.Tick(true), std::optional<bool>(false));
    EXPECT_EQ(blink.Counter(), 0);
    EXPECT_EQ(blink.Tick(true), std::optional<bool>(false)) << "a focused window keeps the button empty";
    for (int tick = 0; tick < 4; ++tick) {
        EXPECT_EQ(blink.Tick(false), std::nullopt);
    }
}

} // namespace
