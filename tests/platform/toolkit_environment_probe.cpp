// A fresh process for the toolkit environment tests: starts the UI toolkit (or,
// with "prepare", only prepares its environment), then writes what the desktop
// user's folders are and which variables are set to a report file.
// Usage: toolkit-environment-probe <ui|prepare> <report> <variable>...
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/clipboard.h"
#include "platform/desktop_launch.h"
#include "platform/linux/toolkit_environment.h"
#include "platform/platform_log.h"
#include "platform/screen_info.h"
#include "platform/ui_session.h"
#include "platform/user_folders.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        return 64;
    }
    const std::string mode = argv[1];
    SetPlatformLogSink([](int, const char* line) { std::fprintf(stderr, "%s\n", line); });
    std::string report = "data_home_before=" + GetDesktopUserDataHome() + "\n";
    if (mode == "ui") {
        const bool ready = InitUiToolkit();
        report += std::string("ui=") + (ready ? "1" : "0") + "\n";
        if (ready) {
            const ScreenSize size = GetScreenSize();
            report += "screen=" + std::to_string(size.width) + "x" + std::to_string(size.height) + "\n";
            // The clipboard's widget brings up the toolkit's settings and style.
            report += "clipboard=" + GetClipboardText() + "\n";
        }
    } else {
        CToolkitEnvironment::PrepareForRoot();
    }
    report += "data_home_after=" + GetDesktopUserDataHome() + "\n";
    DesktopUser user;
    user.uid = 65534;
    user.gid = 65534;
    user.home = "/nonexistent";
    const ChildEnv launched = DesktopUserEnvironment(user);
    const auto xauthority = launched.find("XAUTHORITY");
    report += "launch_xauthority=" + (xauthority == launched.end() ? std::string("-") : xauthority->second) + "\n";
    for (int i = 3; i < argc; ++i) {
        const char* value = std::getenv(argv[i]);
        report += std::string("env ") + argv[i] + (value != nullptr ? "=" + std::string(value) : std::string()) + "\n";
    }
    FILE* file = std::fopen(argv[2], "w");
    if (file == nullptr) {
        return 65;
    }
    std::fputs(report.c_str(), file);
    return std::fclose(file) == 0 ? 0 : 66;
}
