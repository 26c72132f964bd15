// Linux backend of the read-only package: open with O_NOFOLLOW, fstat, pread.
#include "platform/package_reader.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

CPackageReader::~CPackageReader() {
    Close();
}

bool CPackageReader::Open(const std::string& path, int& error) {
    Close();
    error = 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = errno != 0 ? errno : EINVAL;
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

std::int64_t CPackageReader::Size() const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
        return -1;
    }
    return static_cast<std::int64_t>(st.st_size);
}

std::int64_t CPackageReader::ReadAt(std::int64_t offset, void* data, std::size_t count) const {
    if (fd_ < 0 || offset < 0) {
        return -1;
    }
    for (;;) {
        const ssize_t n = ::pread(fd_, data, count, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return n;
    }
}

int CPackageReader::Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void CPackageReader::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}
