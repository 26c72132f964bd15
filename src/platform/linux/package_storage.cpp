// Linux backend of the package operations by path: creation sized with
// posix_fallocate, the hidden attribute, truncate, rename, pread and fsync.
#include "platform/package_storage.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "platform/package_file.h"
#include "platform/platform_log.h"
#include "platform/file_system.h"
#include "platform/linux/full_io.h"

namespace {

constexpr char kHiddenAttribute[] = "user.hidden";

// Gives the open file its full size: allocated blocks where the file system can
// (so a full disk shows now, not in the middle of a download), else a sparse end.
SizedFileResult SizeFile(int fd, std::int64_t size, int& error) {
    int rc = 0;
    do {
        rc = ::posix_fallocate(fd, 0, static_cast<off_t>(size));
    } while (rc == EINTR);
    if (rc == 0) {
        return SizedFileResult::Ok;
    }
    if (rc != EOPNOTSUPP && rc != EINVAL) {
        error = rc; // ENOSPC, EFBIG, EDQUOT and the like: the size was not set
        return SizedFileResult::NotSized;
    }
    while (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
        if (errno != EINTR) {
            error = errno;
            return SizedFileResult::NotSized;
        }
    }
    return SizedFileResult::Ok;
}

} // namespace

SizedFileResult CreateSizedFile(const std::string& path, std::int64_t size, int& error) {
    error = 0;
    if (path.empty()) {
        return SizedFileResult::EmptyPath;
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && ::unlink(path.c_str()) != 0) {
        PlatformLog(2, "[WARN] before create, delete file=[%s], error=[%d].", path.c_str(), errno);
    }
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos) {
        MakeFolders(path.substr(0, slash + 1)); // a failure shows in the open below
    }
    // A new file only: a name someone put back meanwhile (a link, a file of theirs)
    // is refused, never followed or reused.
    const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC, 0644);
    const int openError = fd < 0 ? errno : 0;
    PlatformLog(3, "[INFO] create file=[%s], hFile=[%d], error=[%d].", path.c_str(), fd, openError);
    if (fd < 0) {
        error = openError;
        return SizedFileResult::NotCreated;
    }
    // The package is later run by other users and processes: readable whatever the umask.
    ::fchmod(fd, 0644);
    SizedFileResult result = SizedFileResult::Ok;
    if (size > 0) {
        result = SizeFile(fd, size, error);
    }
    ::close(fd);
    if (result != SizedFileResult::Ok) {
        ::unlink(path.c_str());
    }
    return result;
}

void SetFileHidden(const std::string& path, bool hidden) {
    if (hidden) {
        ::setxattr(path.c_str(), kHiddenAttribute, "1", 1, 0); // unsupported: the name hides it
    } else {
        ::removexattr(path.c_str(), kHiddenAttribute);
    }
}

std::int64_t GetFileSize64(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return 0;
    }
    return static_cast<std::int64_t>(st.st_size);
}

bool TruncateFile(const std::string& path, std::int64_t size, int& error) {
    error = 0;
    if (size < 0) {
        error = EINVAL;
        return false;
    }
    while (::truncate(path.c_str(), static_cast<off_t>(size)) != 0) {
        if (errno != EINTR) {
            error = errno;
            return false;
        }
    }
    return true;
}

bool RenameReplacing(const std::string& from, const std::string& to, int& error) {
    error = 0;
    if (::rename(from.c_str(), to.c_str()) != 0) {
        error = errno;
        return false;
    }
    return true;
}

bool ReadFromEnd(const std::string& path, std::int64_t offsetFromEnd, void* data, std::size_t count) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && offsetFromEnd <= 0 && -offsetFromEnd <= st.st_size;
    const std::int64_t start = ok ? st.st_size + offsetFromEnd : 0;
    // Only bytes inside the file: the block must end at or before the end.
    ok = ok && count <= static_cast<std::uint64_t>(st.st_size - start);
    int error = 0;
    ok = ok && PreadFully(fd, data, count, start, error);
    ::close(fd);
    return ok;
}

bool IsTrustedFolder(const std::string& folder) {
    if (folder.empty() || folder[0] != '/') {
        return false;
    }
    const uid_t self = ::geteuid();
    // Every level from the root down: a real folder (not a link), owned by root or
    // by this process, and not writable by others unless sticky.
    std::vector<std::string> levels = {"/"};
    for (std::size_t pos = 1; pos <= folder.size(); ++pos) {
        if ((pos == folder.size() || folder[pos] == '/') && folder[pos - 1] != '/') {
            levels.push_back(folder.substr(0, pos));
        }
    }
    for (const std::string& level : levels) {
        struct stat st {};
        if (::lstat(level.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            return false;
        }
        const bool othersWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0;
        if ((st.st_uid != 0 && st.st_uid != self) || othersWrite) {
            return false;
        }
    }
    return true;
}

bool IsPrivateFolder(const std::string& folder) {
    if (!IsTrustedFolder(folder)) {
        return false;
    }
    struct stat st {};
    return ::lstat(folder.c_str(), &st) == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool FlushFile(const std::string& path, int& error, bool* opened) {
    CPackageFile file;
    const bool open = file.Open(path, error);
    if (opened != nullptr) {
        *opened = open;
    }
    return open && file.Flush(error);
}
