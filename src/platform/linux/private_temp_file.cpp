// A walk from the temporary folder with openat and O_NOFOLLOW, then one bounded read.
#include "platform/private_temp_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/linux/scoped_fd.h"
#include "platform/platform_paths.h"

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The levels of path below folder (which ends with "/"); false when path is not below it.
bool SplitBelow(const std::string& folder, const std::string& path, std::vector<std::string>& levels) {
    if (folder.empty() || path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0) {
        return false;
    }
    std::size_t start = folder.size();
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        const std::string level = path.substr(start, end - start);
        if (level.empty() || level == "." || level == "..") {
            return false;
        }
        levels.push_back(level);
        start = end + 1;
    }
    return !levels.empty();
}

// 0 when the opened folder is the effective user's and no one else can write to it.
int CheckFolder(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return errno;
    }
    if (!S_ISDIR(st.st_mode)) {
        return EINVAL;
    }
    if (st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return EPERM;
    }
    return 0;
}

int OpenAt(int folder, const char* name, int flags) {
    int fd;
    do {
        fd = ::openat(folder, name, flags);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace

bool ReadPrivateTempFile(const std::string& path, std::size_t limit, std::string& content, int& error) {
    content.clear();
    const std::string folder = CPlatformPaths::TempFolder();
    std::vector<std::string> levels;
    if (!SplitBelow(folder, path, levels)) {
        error = EXDEV;
        return false;
    }
    // Without its trailing "/", so that O_NOFOLLOW applies to the folder itself.
    const std::string folderItself = folder.substr(0, folder.size() - 1);
    CScopedFd current(OpenAt(AT_FDCWD, folderItself.c_str(), kFolderFlags));
    if (current.Get() < 0) {
        error = errno;
        return false;
    }
    if ((error = CheckFolder(current.Get())) != 0) {
        return false;
    }
    for (std::size_t i = 0; i + 1 < levels.size(); ++i) {
        const int next = OpenAt(current.Get(), levels[i].c_str(), kFolderFlags);
        if (next < 0) {
            error = errno;
            // O_DIRECTORY reports a link as "not a folder"; say which it is.
            struct stat st {};
            if (error == ENOTDIR) {
                const bool link =
                    ::fstatat(current.Get(), levels[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
                error = link ? ELOOP : EINVAL;
            }
            return false;
        }
        current.Reset(next);
        if ((error = CheckFolder(current.Get())) != 0) {
            return false;
        }
    }
    const CScopedFd file(
        OpenAt(current.Get(), levels.back().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.Get() < 0) {
        error = errno;
        return false;
    }
    struct stat st {};
    if (::fstat(file.Get(), &st) != 0) {
        error = errno;
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = EINVAL;
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        error = EPERM;
        return false;
    }
    if (st.st_nlink != 1) {
        error = EMLINK;
        return false;
    }
    // A file that is still being written may grow while it is read: read from a
    // fixed start up to limit bytes, so the copy is one stretch of the file.
    off_t offset = 0;
    if (static_cast<std::uint64_t>(st.st_size) > limit) {
        offset = static_cast<off_t>(static_cast<std::uint64_t>(st.st_size) - limit);
    }
    char block[64 * 1024];
    while (content.size() < limit) {
        const std::size_t want = std::min(sizeof block, limit - content.size());
        const ssize_t got = ::pread(file.Get(), block, want, offset + static_cast<off_t>(content.size()));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            error = errno;
            content.clear();
            return false;
        }
        if (got == 0) {
            break;
        }
        content.append(block, static_cast<std::size_t>(got));
    }
    error = 0;
    return true;
}
