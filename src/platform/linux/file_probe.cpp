// File creation probe with open(O_NOFOLLOW) and unlink.
#include "platform/file_probe.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

// Creates the file with mode 0600, then closes and unlinks it; O_NOFOLLOW refuses a symbolic link
// as the last part, and on failure errno is the one open left.
bool ProbeFileCreation(const std::string& path) {
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    ::unlink(path.c_str());
    return true;
}

// weakly_canonical resolves the leading part that exists and appends the rest; on error the path
// is only normalised lexically, so "/a/./b/../c" gives "/a/c".
std::string ResolveExistingPart(const std::string& path) {
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
    if (error) {
        resolved = std::filesystem::path(path).lexically_normal();
    }
    return resolved.string();
}
