// Linux backend of the open package file: pwrite, ftruncate, fsync, and writeback
// started every 32 MiB.
#include "platform/package_file.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/linux/full_io.h"

namespace {

constexpr std::int64_t kWritebackBytes = 32LL * 1024 * 1024;

} // namespace

CPackageFile::~CPackageFile() {
    Close();
}

bool CPackageFile::Open(const std::string& path, int& error) {
    Close();
    fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    error = fd_ < 0 ? errno : 0;
    return fd_ >= 0;
}

bool CPackageFile::WriteAt(std::int64_t offset, const void* data, std::int64_t size, bool setEnd, int& error) {
    if (!SpanIsValid(fd_, offset, data, size, error)) {
        return false;
    }
    if (!PwriteFully(fd_, data, static_cast<std::size_t>(size), offset, error)) {
        return false;
    }
    // Start writing dirty pages out every so often instead of leaving a whole
    // package to the final flush; SYNC_FILE_RANGE_WRITE only starts the I/O.
    unflushed_ += size;
    if (unflushed_ >= kWritebackBytes) {
        unflushed_ = 0;
        ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
    }
    return !setEnd || SetEnd(offset + size, error);
}

bool CPackageFile::SetEnd(std::int64_t size, int& error) {
    error = 0;
    if (fd_ < 0) {
        error = EBADF;
        return false;
    }
    if (size < 0) {
        error = EINVAL;
        return false;
    }
    while (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
        if (errno != EINTR) {
            error = errno;
            return false;
        }
    }
    return true;
}

bool CPackageFile::Flush(int& error) {
    error = 0;
    if (fd_ < 0) {
        error = EBADF;
        return false;
    }
    if (::fsync(fd_) != 0) {
        error = errno;
        return false;
    }
    return true;
}

bool CPackageFile::FlushData(int& error) {
    error = 0;
    if (fd_ < 0) {
        error = EBADF;
        return false;
    }
    if (::fdatasync(fd_) != 0) {
        error = errno;
        return false;
    }
    return true;
}

bool CPackageFile::Close() {
    if (fd_ < 0) {
        return true;
    }
    // The descriptor is released whatever close() returns (EINTR included), so it is
    // never closed twice; any error is reported, as the bytes may not have reached the disk.
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    return closed;
}
