// Xvfb started with -displayfd: the server writes its display number to a pipe
// once it accepts connections.
#include "tests/support/virtual_display.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Passed to posix_spawnp, so Xvfb inherits this process's environment.
extern char** environ;

CVirtualDisplay::~CVirtualDisplay() {
    // pid_ is positive only after a successful spawn. SIGTERM followed by a blocking waitpid ends
    // and reaps the server.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

bool CVirtualDisplay::Start(int width, int height, std::string& error) {
    int fds[2];
    // Close-on-exec keeps both pipe ends out of Xvfb except the copy that dup2 places on
    // descriptor 3, which does not inherit the flag; this is the descriptor named by -displayfd.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error = "no pipe";
        return false;
    }
    // For example, 1280 by 720 gives "1280x720x24", a 24-bit depth.
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    std::vector<std::string> args = {"Xvfb", "-displayfd", "3",   "-screen",  "0",
                                     screen, "-nolisten",  "tcp", "-noreset", "-nocursor"};
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // The parent closed its write end just above, so if Xvfb exits, read returns end of file
    // instead of blocking.
    if (spawned != 0) {
        ::close(fds[0]);
        error = "Xvfb could not be started (scripts/setup installs it)";
        return false;
    }
    pid_ = pid;
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Reads until a newline arrives or 30 seconds pass. The 200 ms poll lets the deadline be
    // checked, and end of file or a read error stops early.
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd pfd{fds[0], POLLIN, 0};
        if (::poll(&pfd, 1, 200) <= 0) {
            continue;
        }
        char buffer[32];
        const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        number.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fds[0]);
    // pid_ is already set at this point, so the destructor still terminates a server that started
    // but never reported its number.
    if (number.find('\n') == std::string::npos) {
        error = "Xvfb did not start";
        return false;
    }
    // For example, "99\n" gives ":99".
    name_ = ":" + number.substr(0, number.find('\n'));
    return true;
}
