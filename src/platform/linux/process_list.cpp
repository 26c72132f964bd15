// Processes from /proc, and termination with a grace period.
#include "platform/process_list.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <thread>
#include <unistd.h>

#include "platform/process_identity.h"

namespace {

// A link target of an executable that was replaced or removed carries this tail.
constexpr char kDeletedTail[] = " (deleted)";

// Accepts only names made entirely of digits, so /proc entries such as "self" are skipped. The
// check stops as soon as the value passes INT_MAX, so the accumulation cannot overflow. "0" is
// rejected by the final test.
bool ParsePid(const char* name, std::uint32_t& pid) {
    if (*name == '\0') {
        return false;
    }
    unsigned long value = 0;
    for (const char* p = name; *p; ++p) {
        if (*p < '0' || *p > '9') {
            return false;
        }
        value = value * 10 + static_cast<unsigned long>(*p - '0');
        if (value > static_cast<unsigned long>(INT_MAX)) {
            return false;
        }
    }
    pid = static_cast<std::uint32_t>(value);
    return pid != 0;
}

std::string ReadExeLink(std::uint32_t pid) {
    char path[64];
    std::snprintf(path, sizeof(path), "/proc/%u/exe", pid);
    char target[PATH_MAX];
    // readlink does not add a terminator, so the string is built from n. The result is empty when
    // the link cannot be read, for example when the process has exited or belongs to another user.
    const ssize_t n = ::readlink(path, target, sizeof(target) - 1);
    if (n <= 0) {
        return {};
    }
    std::string exe(target, static_cast<std::size_t>(n));
    const std::string tail = kDeletedTail;
    // "/opt/x (deleted)" becomes "/opt/x". A target that is nothing but the tail is left as it is,
    // because of the size test.
    if (exe.size() > tail.size() && exe.compare(exe.size() - tail.size(), tail.size(), tail) == 0) {
        exe.resize(exe.size() - tail.size());
    }
    return exe;
}

std::string ReadCommandName(std::uint32_t pid) {
    char path[64];
    std::snprintf(path, sizeof(path), "/proc/%u/comm", pid);
    FILE* file = std::fopen(path, "re");
    if (file == nullptr) {
        return {};
    }
    // comm is read into a 64-byte buffer. The newline the kernel appends is stripped below.
    char name[64] = {};
    const bool read = std::fgets(name, sizeof(name), file) != nullptr;
    std::fclose(file);
    std::string text = read ? name : "";
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

// Polls every 10 ms. Returns true as soon as IsProcessAlive reports the process gone (a zombie
// counts as gone) and false once the deadline passes. With 0 ms the process is checked once.
bool WaitUntilGone(std::uint32_t pid, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (IsProcessAlive(pid)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace

std::vector<ProcessEntry> ListProcesses() {
    std::vector<ProcessEntry> processes;
    DIR* dir = ::opendir("/proc");
    if (dir == nullptr) {
        return processes;
    }
    // A process that exits between readdir and the reads below is still listed, with empty exePath
    // and commandName.
    while (const dirent* entry = ::readdir(dir)) {
        ProcessEntry process;
        if (!ParsePid(entry->d_name, process.pid)) {
            continue;
        }
        process.exePath = ReadExeLink(process.pid);
        process.commandName = ReadCommandName(process.pid);
        processes.push_back(std::move(process));
    }
    ::closedir(dir);
    return processes;
}

bool TerminateProcessGracefully(std::uint32_t pid, int graceMs) {
    // Refuses pid 0, because kill(0) would signal the caller's whole process group. Refuses pids
    // above INT_MAX, because they would turn negative as a pid_t and name a group. Also refuses
    // the caller itself.
    if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX) || pid == CurrentProcessId()) {
        return false;
    }
    const pid_t target = static_cast<pid_t>(pid);
    if (::kill(target, SIGTERM) != 0) {
        // ESRCH means the process is already gone, which counts as success. Other errors, such as
        // EPERM, report failure.
        return errno == ESRCH;
    }
    // A negative grace period is clamped to 0, which gives one liveness check before SIGKILL.
    if (WaitUntilGone(pid, graceMs < 0 ? 0 : graceMs)) {
        return true;
    }
    // ESRCH here means the process exited between the wait and this kill.
    if (::kill(target, SIGKILL) != 0 && errno != ESRCH) {
        return false;
    }
    // SIGKILL cannot be caught; the wait only covers the kernel's clean-up.
    return WaitUntilGone(pid, 5000);
}
