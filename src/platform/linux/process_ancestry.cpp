// Process ancestry from /proc/<pid>/stat.
#include "platform/process_ancestry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

std::uint32_t ParentProcessId(std::uint32_t pid) {
    if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX)) {
        return 0;
    }
    char path[64];
    std::snprintf(path, sizeof(path), "/proc/%u/stat", pid);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    char line[1024] = {};
    const ssize_t n = ::read(fd, line, sizeof(line) - 1);
    ::close(fd);
    if (n <= 0) {
        return 0;
    }
    // "pid (comm) state ppid ...": the command name may itself hold ')' and spaces.
    const char* close = std::strrchr(line, ')');
    if (close == nullptr || close[1] != ' ' || close[2] == '\0' || close[3] != ' ') {
        return 0;
    }
    char* end = nullptr;
    const unsigned long parent = std::strtoul(close + 4, &end, 10);
    if (end == close + 4 || *end != ' ' || parent > static_cast<unsigned long>(INT_MAX)) {
        return 0;
    }
    return static_cast<std::uint32_t>(parent);
}

bool IsSelfOrDescendant(std::uint32_t pid) {
    const auto self = static_cast<std::uint32_t>(::getpid());
    // Bounded: a pid reused while we walk cannot send us round in circles.
    for (int depth = 0; depth < 4096 && pid != 0; ++depth) {
        if (pid == self) {
            return true;
        }
        if (pid == 1) {
            break; // the top of the tree
        }
        pid = ParentProcessId(pid);
    }
    return false;
}
