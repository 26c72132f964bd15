// Child programs with DISPLAY set and their output read through a pipe.
#include "tests/e2e/window_driver.h"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// POSIX does not require any header to declare environ, so it is declared here; Run copies the
// parent's environment from it.
extern char** environ;

CWindowDriver::CWindowDriver(std::string display, std::string windowShot, std::string scratchFolder)
    : display_(std::move(display)), windowShot_(std::move(windowShot)), scratch_(std::move(scratchFolder)) {}

// Builds a fresh environment, spawns argv[0] through the search path with stdin from /dev/null and
// stdout into a pipe, reads the pipe to its end, then reaps the child.
int CWindowDriver::Run(const std::vector<std::string>& argv, std::string* output) const {
    std::vector<std::string> envText;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        const std::string entry = *e;
        // rfind at position 0 is a prefix test; dropping the inherited DISPLAY and XAUTHORITY
        // leaves the child with only this driver's display.
        if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("XAUTHORITY=", 0) != 0) {
            envText.push_back(entry);
        }
    }
    envText.push_back("DISPLAY=" + display_);
    std::vector<char*> envp;
    for (std::string& entry : envText) {
        // envText and args must outlive the spawn, because envp and argp point into their buffers;
        // copying argv gives the non-const pointers posix_spawnp takes.
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (std::string& arg : args) {
        argp.push_back(arg.data());
    }
    argp.push_back(nullptr);
    int fds[2];
    // O_CLOEXEC keeps both pipe ends out of the child; only the write end's dup2 copy on fd 1
    // survives, since dup2 clears the flag on the copy.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string text;
    if (spawned == 0) {
        char buffer[4096];
        // Reads until end of file or an error; a child that leaves its stdout open blocks here.
        for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
            text.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(fds[0]);
    // The read end is closed before this check, so a failed spawn leaks no descriptor.
    if (spawned != 0) {
        return -1;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (output != nullptr) {
        *output = text;
    }
    // A child ended by a signal gives -1, the same as a failed spawn.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Each output line parses as hex id, pid, x, y, width, height, then the title; lines that do not
// parse are skipped, and a nonzero exit gives an empty list.
std::vector<XWindow> CWindowDriver::Windows(long pid) const {
    std::string text;
    std::vector<XWindow> windows;
    if (Run({windowShot_, "list", std::to_string(pid)}, &text) != 0) {
        return windows;
    }
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        XWindow window;
        std::string id;
        if (fields >> id >> window.pid >> window.x >> window.y >> window.width >> window.height) {
            window.id = std::stoul(id, nullptr, 16);
            std::getline(fields, window.title);
            // getline keeps the separating space before the title; only that one space is removed.
            if (!window.title.empty() && window.title.front() == ' ') {
                window.title.erase(0, 1);
            }
            windows.push_back(window);
        }
    }
    return windows;
}

std::optional<XWindow> CWindowDriver::WaitFor(long pid, const std::function<bool(const XWindow&)>& which,
                                              int timeoutMs) const {
    // The deadline is tested after a full check, so a timeout of 0 still makes one attempt.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        for (const XWindow& window : Windows(pid)) {
            if (which(window)) {
                return window;
            }
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        // Each poll spawns a process, hence the 100 ms pause between polls.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// Matching by id within the same pid returns fresh position and size, so a window that moved is
// still found.
std::optional<XWindow> CWindowDriver::Current(const XWindow& window) const {
    for (const XWindow& now : Windows(window.pid)) {
        if (now.id == window.id) {
            return now;
        }
    }
    return std::nullopt;
}

bool CWindowDriver::WaitUnmapped(const XWindow& window, int timeoutMs) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Current(window)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

CRgbaImage CWindowDriver::Grab(const XWindow& window) const {
    // grabs_ is mutable so a const Grab can number its files; each grab gets a new name and its
    // file is removed once loaded.
    const std::string path = scratch_ + "/grab-" + std::to_string(grabs_++) + ".png";
    CRgbaImage image;
    if (Run({windowShot_, "grab", std::to_string(window.id), path}) == 0) {
        image.Load(path);
    }
    ::unlink(path.c_str());
    return image;
}

bool CWindowDriver::Click(const XWindow& window, int x, int y) const {
    const std::optional<XWindow> now = Current(window);
    if (!now) {
        return false;
    }
    // Points are relative to the window, so the current origin is added: a window at 340,200 and
    // point 30,15 click screen 370,215. --sync waits for the pointer to arrive before the click.
    return Run({"xdotool", "mousemove", "--sync", std::to_string(now->x + x), std::to_string(now->y + y), "click",
                "1"}) == 0;
}

bool CWindowDriver::Scroll(const XWindow& window, int x, int y, bool down) const {
    const std::optional<XWindow> now = Current(window);
    if (!now) {
        return false;
    }
    // X pointer buttons 4 and 5 are the wheel's up and down steps.
    return Run({"xdotool", "mousemove", "--sync", std::to_string(now->x + x), std::to_string(now->y + y), "click",
                down ? "5" : "4"}) == 0;
}

bool CWindowDriver::Type(const std::string& text) const {
    return Run({"xdotool", "type", "--delay", "40", text}) == 0;
}

bool CWindowDriver::Key(const std::string& keys) const {
    return Run({"xdotool", "key", keys}) == 0;
}

bool CWindowDriver::ParkPointer() const {
    // 1279,1023 is the last pixel of the 1280x1024 screen the fixture starts.
    return Run({"xdotool", "mousemove", "--sync", "1279", "1023"}) == 0;
}

bool CWindowDriver::RequestClose(const XWindow& window) const {
    return Run({windowShot_, "close", std::to_string(window.id)}) == 0;
}
