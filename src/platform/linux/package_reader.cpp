// Linux backend of the package reader: open(O_RDONLY|O_NOFOLLOW) and pread.
#include "platform/package_reader.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <unistd.h>

CPackageReader::~CPackageReader() {
    Close();
}

bool CPackageReader::Open(const std::string& path, int& error) {
    Close();
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    error = fd_ < 0 ? errno : 0;
    return fd_ >= 0;
}

bool CPackageReader::ReadAt(std::int64_t offset, void* data, std::int64_t size, int& error) {
    error = 0;
    if (fd_ < 0) {
        error = EBADF;
        return false;
    }
    if (offset < 0 || size < 0 || (size > 0 && data == nullptr) || offset > INT64_MAX - size) {
        error = EINVAL;
        return false;
    }
    char* bytes = static_cast<char*>(data);
    std::int64_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd_, bytes + done, static_cast<std::size_t>(size - done), offset + done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errno;
            return false;
        }
        if (n == 0) {
            error = EIO; // the file ends before the bytes asked for
            return false;
        }
        done += n;
    }
    return true;
}

void CPackageReader::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}
