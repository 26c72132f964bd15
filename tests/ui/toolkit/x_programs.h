// Programs the real-input tests run on the test's display: xdotool for the
// pointer and keyboard, a tray, each with the display and its cookie.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <memory>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "platform/environment_setting.h"

// The display cookie as the test started with it. As root the toolkit reads its
// own copy of the cookie and removes it once the display is open, so the
// programs get the original file. Read before main, before the toolkit starts.
inline const std::string& TestStartAuthority() {
    static const std::string authority = [] {
        std::string value;
        GetEnvironmentSetting("XAUTHORITY", value);
        return value;
    }();
    return authority;
}
inline const std::string& g_testStartAuthority = TestStartAuthority();

// Options for a program on the toolkit's display, found in PATH.
inline ChildOptions DisplayProgramOptions() {
    ChildOptions options;
    ChildEnv display{{"DISPLAY", gdk_display_get_name(gdk_display_get_default())}};
    if (!TestStartAuthority().empty()) {
        display["XAUTHORITY"] = TestStartAuthority();
    }
    options.env = ChildEnvironment(display);
    options.searchPath = true;
    options.quiet = true;
    return options;
}

// Runs xdotool with args and waits for it; false when it could not be started.
inline bool RunXdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    CChildProcess child;
    if (!child.Launch(argv, DisplayProgramOptions())) {
        return false;
    }
    EXPECT_EQ(child.Wait().value_or(-1), 0) << "xdotool " << args.front();
    return true;
}
