// The screen size is 0 by 0 until the toolkit has a display, and real once it has one.
#include "platform/screen_info.h"

#include <gtest/gtest.h>

#include "platform/ui_session.h"

namespace {

TEST(ScreenInfo, NoDisplayGivesZeroAndAnOpenDisplayGivesItsSize) {
    const ScreenSize before = GetScreenSize();
    EXPECT_EQ(before.width, 0);
    EXPECT_EQ(before.height, 0);
    if (!InitUiToolkit()) {
        const ScreenSize none = GetScreenSize();
        EXPECT_EQ(none.width, 0);
        EXPECT_EQ(none.height, 0);
        GTEST_SKIP() << "no display: the open-display half runs under xvfb-run";
    }
    const ScreenSize size = GetScreenSize();
    EXPECT_GT(size.width, 0);
    EXPECT_GT(size.height, 0);
}

} // namespace
