// Linux backend of the lockers list: the descriptors under /proc/<pid>/fd.
#include "platform/file_lockers.h"

#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <unistd.h>

#include "platform/file_system.h"

namespace {

// An empty name fails, and names such as ".", ".." and "self" are skipped by callers.
bool IsAllDigits(const char* text) {
    if (*text == '\0') {
        return false;
    }
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') {
            return false;
        }
    }
    return true;
}

// The process's command name without trailing line endings; empty when the file cannot be read.
std::string ReadCommandName(const std::string& pid) {
    std::string name;
    if (!ReadWholeFile("/proc/" + pid + "/comm", name)) {
        return {};
    }
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) {
        name.pop_back();
    }
    return name;
}

// True when some descriptor of the process points at target.
bool ProcessHoldsFile(const std::string& pid, const std::string& target) {
    const std::string fdFolder = "/proc/" + pid + "/fd";
    DIR* dir = ::opendir(fdFolder.c_str());
    if (dir == nullptr) {
        return false; // gone, or not ours to look at
    }
    bool holds = false;
    char link[PATH_MAX];
    while (const dirent* entry = ::readdir(dir)) {
        if (!IsAllDigits(entry->d_name)) {
            continue;
        }
        // readlinkat adds no terminator, so exactly the n returned bytes are compared with target.
        const ssize_t n = ::readlinkat(::dirfd(dir), entry->d_name, link, sizeof(link) - 1);
        if (n > 0 && target.compare(0, std::string::npos, link, static_cast<std::size_t>(n)) == 0) {
            holds = true;
            break;
        }
    }
    ::closedir(dir);
    return holds;
}

} // namespace

// The path is resolved with realpath because the /proc descriptor links name canonical paths.
// Gives pid and command name pairs, this process left out; empty when the path cannot be resolved
// or /proc cannot be opened, and a process whose descriptor folder cannot be read is not listed.
std::vector<std::pair<int, std::string>> ListFileLockers(const std::string& path) {
    std::vector<std::pair<int, std::string>> lockers;
    char resolved[PATH_MAX];
    if (path.empty() || ::realpath(path.c_str(), resolved) == nullptr) {
        return lockers;
    }
    const std::string target = resolved;
    const std::string self = std::to_string(::getpid());
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return lockers;
    }
    while (const dirent* entry = ::readdir(proc)) {
        if (!IsAllDigits(entry->d_name) || self == entry->d_name) {
            continue;
        }
        const std::string pid = entry->d_name;
        if (ProcessHoldsFile(pid, target)) {
            lockers.emplace_back(std::atoi(pid.c_str()), ReadCommandName(pid));
        }
    }
    ::closedir(proc);
    return lockers;
}
