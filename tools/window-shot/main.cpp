// window-shot: the end-to-end tests' eyes on an X display.
//
//   window-shot list [PID]        one line per mapped top-level window (of PID):
//                                 "ID PID X Y WIDTH HEIGHT TITLE", ID in hex
//   window-shot grab ID OUT.png   the display's pixels in that window's rectangle
//   window-shot close ID          asks the window to close, as a window manager
//                                 does for Alt+F4 (WM_DELETE_WINDOW)
//
// The display is DISPLAY's. Exit code 0, 1 on a failure (said on standard
// error), 2 on a usage error.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/window-shot/window_shot.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: window-shot list [PID] | window-shot grab ID OUT.png | window-shot close ID\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return Usage();
    }
    const std::string command = argv[1];
    CWindowShot shot("");
    if (!shot.Ok()) {
        std::fprintf(stderr, "window-shot: cannot open the display\n");
        return 1;
    }
    if (command == "list" && argc <= 3) {
        const long pid = argc == 3 ? std::strtol(argv[2], nullptr, 10) : -1;
        for (const ShotWindow& window : shot.List(pid)) {
            std::printf("0x%lx %ld %d %d %d %d %s\n", window.id, window.pid, window.x, window.y, window.width,
                        window.height, window.title.c_str());
        }
        return 0;
    }
    if (command == "grab" && argc == 4) {
        char* end = nullptr;
        const unsigned long id = std::strtoul(argv[2], &end, 0);
        if (end == argv[2] || *end != '\0') {
            return Usage();
        }
        std::string error;
        if (!shot.Grab(id, argv[3], error)) {
            std::fprintf(stderr, "window-shot: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    if (command == "close" && argc == 3) {
        char* end = nullptr;
        const unsigned long id = std::strtoul(argv[2], &end, 0);
        if (end == argv[2] || *end != '\0') {
            return Usage();
        }
        if (!shot.RequestClose(id)) {
            std::fprintf(stderr, "window-shot: no such mapped window\n");
            return 1;
        }
        return 0;
    }
    return Usage();
}
