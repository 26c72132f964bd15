// The size of the desktop's main screen, for reports that describe the machine.
#pragma once

struct ScreenSize {
    int width = 0;
    int height = 0;
};

// The primary monitor's size in device pixels when the toolkit has a display
// open; 0 by 0 when there is none (a run without a window, or before the
// toolkit started).
ScreenSize GetScreenSize();
