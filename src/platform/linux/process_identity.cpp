// Process ids, rights and liveness from the kernel.
#include "platform/process_identity.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <limits.h>
#include <sys/syscall.h>
#include <unistd.h>

bool IsProcessElevated() { return ::geteuid() == 0; }

std::uint32_t CurrentProcessId() { return static_cast<std::uint32_t>(::getpid()); }

std::uint32_t CurrentUserId() { return static_cast<std::uint32_t>(::getuid()); }

std::uint64_t CurrentThreadId() { return static_cast<std::uint64_t>(::syscall(SYS_gettid)); }

bool IsProcessAlive(std::uint32_t pid) {
    if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX)) {
        return false;
    }
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
        return false;
    }
    // A zombie has exited; its windows and locks are gone.
    char path[64];
    std::snprintf(path, sizeof(path), "/proc/%u/stat", pid);
    FILE* file = std::fopen(path, "re");
    if (file == nullptr) {
        return errno != ENOENT;
    }
    char line[512] = {};
    const bool read = std::fgets(line, sizeof(line), file) != nullptr;
    std::fclose(file);
    if (!read) {
        return true;
    }
    const char* close = nullptr;
    for (const char* p = line; *p; ++p) {
        if (*p == ')') {
            close = p; // the command name may itself hold ')'
        }
    }
    return !(close && close[1] == ' ' && (close[2] == 'Z' || close[2] == 'X'));
}

std::string GetRunningProgramExecPath() {
    // Resolved by the kernel in the child, which still runs our file.
    return "/proc/self/exe";
}

std::string GetExecutablePath() {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0) {
        return {};
    }
    return std::string(buffer, static_cast<std::size_t>(n));
}
