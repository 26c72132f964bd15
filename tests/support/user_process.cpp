// fork + setuid + execve, for tests that need an unprivileged child.
#include "tests/support/user_process.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/child_process.h"

// The process environment, which InheritedEnvironment copies.
extern char** environ;

namespace {

// This process's environment with the overrides applied (an empty value removes one).
std::vector<std::string> InheritedEnvironment(const std::map<std::string, std::string>& overrides) {
    // A map keeps one entry per name, with a later duplicate winning, and sorts the result by
    // name. Entries without '=' are dropped.
    std::map<std::string, std::string> merged;
    for (char** e = environ; e && *e; ++e) {
        const std::string entry = *e;
        const auto eq = entry.find('=');
        if (eq != std::string::npos) {
            merged[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
    }
    for (const auto& [key, value] : overrides) {
        // Because an empty value means removal, overrides cannot set a variable to an empty
        // string.
        if (value.empty()) {
            merged.erase(key);
        } else {
            merged[key] = value;
        }
    }
    std::vector<std::string> entries;
    for (const auto& [key, value] : merged) {
        entries.push_back(key + "=" + value);
    }
    return entries;
}

} // namespace

int RunAsUser(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env, int uid,
              const std::string& stderrPath, int timeoutMs) {
    // The argument and environment arrays are built before fork, so the child only opens,
    // duplicates, changes ids and calls execve.
    std::vector<std::string> envStrings = InheritedEnvironment(env);
    std::vector<char*> envp = NullTerminatedPointers(envStrings);
    std::vector<std::string> args = argv;
    std::vector<char*> cargv = NullTerminatedPointers(args);

    const pid_t pid = ::fork();
    if (pid < 0) {
        return -1;
    }
    if (pid == 0) {
        // stderr is redirected while still the current user, so the file is created with that
        // user's rights, before privileges are dropped.
        const int fd = ::open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (fd >= 0) {
            ::dup2(fd, 2);
            ::close(fd);
        }
        // Supplementary groups are cleared and the group id is set to the uid number before
        // setuid, because after dropping the user id the process could no longer change its
        // groups. Exit code 121 marks a failed switch and 122 a failed execve.
        if (uid >= 0 && (::setgroups(0, nullptr) != 0 || ::setgid(static_cast<gid_t>(uid)) != 0 ||
                         ::setuid(static_cast<uid_t>(uid)) != 0)) {
            ::_exit(121);
        }
        ::execve(cargv[0], cargv.data(), envp.data());
        ::_exit(122);
    }
    // Polls without blocking every 10 ms. A signal maps to 128 + its number; SIGKILL (9) gives
    // 137.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        // On timeout the child is killed and then reaped, so it does not stay a zombie, and -1 is
        // returned.
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
