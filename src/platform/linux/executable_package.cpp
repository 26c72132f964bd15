// Linux backend of the held installer: open with O_NOFOLLOW, fstat checks, pread,
// fchmod and fexecve of the same descriptor.
#include "platform/executable_package.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/linux/full_io.h"
#include "platform/package_storage.h"
#include "platform/platform_log.h"

namespace {

// ReadAll hands the sink at most this many bytes (1 MiB) per call.
constexpr std::size_t kReadBlock = 1 << 20;

// The folder part used for the trusted-folder check: "/a/b" gives "/a", "/b" gives "/", and a bare
// name gives an empty string.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {};
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

} // namespace

CExecutablePackage::~CExecutablePackage() {
    Close();
}

// Any package already held is closed first. On each refusal the descriptor is closed and error
// holds an errno value: open's or fstat's own, EACCES for a non-regular file, EPERM for an owner,
// mode, link or folder refusal.
bool CExecutablePackage::Open(const std::string& path, int& error) {
    Close();
    error = 0;
    // O_NONBLOCK: a FIFO planted at the path cannot hold the open up.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = errno;
        PlatformLog(1, "[ERROR] platform, cannot open package=[%s] errno=[%d]", path.c_str(), error);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = errno;
        PlatformLog(1, "[ERROR] platform, cannot examine package=[%s] errno=[%d]", path.c_str(), error);
        ::close(fd);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = EACCES;
        PlatformLog(1, "[ERROR] platform, package=[%s] is not a regular file", path.c_str());
        ::close(fd);
        return false;
    }
    // The checks run in order and only the first that fails is logged; a file owned by root or by
    // this process's effective user passes the owner check.
    const char* refusal = nullptr;
    if (st.st_uid != 0 && st.st_uid != ::geteuid()) {
        refusal = "belongs to another user";
    } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        refusal = "is writable by group or others";
    } else if (st.st_nlink != 1) {
        // Another name of a root file (or one linked in to change later) is not
        // the package the download wrote.
        refusal = "has other hard links";
    } else if (!IsTrustedFolder(FolderOf(path))) {
        refusal = "lies in a folder another user can change";
    }
    if (refusal != nullptr) {
        error = EPERM;
        PlatformLog(1, "[ERROR] platform, package=[%s] %s (uid=[%u], mode=[%o])", path.c_str(), refusal,
                    static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_mode & 07777));
        ::close(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, 0); // plain blocking reads from here on
    fd_ = fd;
    path_ = path;
    return true;
}

// Measured through the held descriptor, so it describes the file that was checked, not whatever
// the path names now; -1 when nothing is open.
std::int64_t CExecutablePackage::Size() const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
        return -1;
    }
    return static_cast<std::int64_t>(st.st_size);
}

// pread at an explicit offset, retried on EINTR, until it returns 0, so the sink sees the whole
// file in order; a read error stops with error set after some blocks may already have been passed
// on.
bool CExecutablePackage::ReadAll(const std::function<void(const void* data, std::size_t size)>& sink,
                                 int& error) const {
    error = 0;
    if (fd_ < 0) {
        error = EBADF;
        return false;
    }
    std::vector<unsigned char> block(kReadBlock);
    std::int64_t offset = 0;
    while (true) {
        const ssize_t n = ::pread(fd_, block.data(), block.size(), offset);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            error = errno;
            PlatformLog(1, "[ERROR] platform, read of package=[%s] failed at [%lld] errno=[%d]", path_.c_str(),
                        static_cast<long long>(offset), error);
            return false;
        }
        if (n == 0) {
            return true;
        }
        sink(block.data(), static_cast<std::size_t>(n));
        offset += n;
    }
}

// Mode 0755 is set through the descriptor, on the checked file itself; with an empty argv the held
// path becomes the only argument.
ProgramResult CExecutablePackage::Run(const std::vector<std::string>& argv) {
    ProgramResult result;
    if (fd_ < 0) {
        result.error = EBADF;
        return result;
    }
    if (::fchmod(fd_, 0755) != 0) {
        result.error = errno;
        PlatformLog(1, "[ERROR] platform, cannot make package=[%s] executable errno=[%d]", path_.c_str(), result.error);
        return result;
    }
    // Started in "/": the folder this process runs in may be one a user can write.
    return RunOpenedProgram(fd_, argv.empty() ? std::vector<std::string>{path_} : argv, "/");
}

// Can be called more than once; the path is cleared even when nothing is open.
void CExecutablePackage::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    path_.clear();
}
