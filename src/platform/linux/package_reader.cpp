// Linux backend of the package reader: open(O_RDONLY|O_NOFOLLOW), fstat and pread.
#include "platform/package_reader.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/full_io.h"

CPackageReader::~CPackageReader() {
    Close();
}

// Any descriptor already held is closed first. Links at the final path component and anything but
// a regular file are refused, with the reason left in error.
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

// Asks fstat on every call, so the result follows the file's current size rather than its size at
// opening; -1 when nothing is open or fstat fails.
std::int64_t CPackageReader::Size() const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
        return -1;
    }
    return static_cast<std::int64_t>(st.st_size);
}

bool CPackageReader::ReadAt(std::int64_t offset, void* data, std::int64_t size, int& error) {
    if (!SpanIsValid(fd_, offset, data, size, error)) {
        return false;
    }
    return PreadFully(fd_, data, static_cast<std::size_t>(size), offset, error);
}

// Hands the descriptor to the caller, who must close it; the reader then holds nothing, so Close
// and the destructor leave it open. Returns -1 when nothing was open.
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
