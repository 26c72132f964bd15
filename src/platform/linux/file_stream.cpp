// Streaming file access on POSIX descriptors, always close-on-exec.
#include "platform/file_stream.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/full_io.h"

CFileStream::~CFileStream() {
    Close();
}

// Any open descriptor is closed first. open is retried on EINTR and always gets O_CLOEXEC; error
// is 0 on success, open's errno otherwise.
bool CFileStream::OpenWith(const std::string& path, int flags, unsigned mode, int& error) {
    Close();
    if (path.empty()) {
        error = ENOENT;
        return false;
    }
    do {
        fd_ = ::open(path.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(mode));
    } while (fd_ < 0 && errno == EINTR);
    error = fd_ < 0 ? errno : 0;
    return fd_ >= 0;
}

bool CFileStream::OpenRead(const std::string& path, int& error) {
    return OpenWith(path, O_RDONLY, 0, error);
}

// EINVAL for a non-regular file and EPERM for a file not owned by the effective user; any failure
// after the open closes the descriptor.
bool CFileStream::OpenReadOwnRegular(const std::string& path, int& error) {
    // O_NONBLOCK keeps open() from waiting for a FIFO's writer; it is cleared
    // again once the descriptor is known to be a regular file.
    if (!OpenWith(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0, error)) {
        return false;
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        error = errno;
    } else if (!S_ISREG(st.st_mode)) {
        error = EINVAL;
    } else if (st.st_uid != ::geteuid()) {
        error = EPERM;
    } else if (const int flags = ::fcntl(fd_, F_GETFL); flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        error = errno;
    } else {
        return true;
    }
    Close();
    return false;
}

// With O_APPEND each write goes to the end; mode only applies when the file is created.
bool CFileStream::OpenAppend(const std::string& path, unsigned mode, int& error) {
    return OpenWith(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, mode, error);
}

// O_EXCL fails with EEXIST when anything already has the name, a link included.
bool CFileStream::CreateNew(const std::string& path, unsigned mode, int& error) {
    return OpenWith(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode, error);
}

// Loops until size bytes are read or end of file, so a short count means end of file; asking 10
// bytes of a file with 4 left returns 4.
std::int64_t CFileStream::Read(void* data, std::size_t size, int& error) {
    error = 0;
    if (fd_ < 0) {
        error = EBADF;
        return -1;
    }
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd_, static_cast<char*>(data) + done, size - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            error = errno;
            return -1;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return static_cast<std::int64_t>(done);
}

bool CFileStream::WriteAll(const void* data, std::size_t size, int& error) {
    error = 0;
    if (fd_ < 0) {
        error = EBADF;
        return false;
    }
    return WriteFully(fd_, data, size, error);
}

void CFileStream::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

// Reads in 64 KiB blocks and stops at the first short block, since Read comes back short only at
// end of file. Going past limit clears content and sets EFBIG.
bool ReadFileBytes(const std::string& path, std::string& content, std::size_t limit, int& error) {
    content.clear();
    CFileStream file;
    if (!file.OpenRead(path, error)) {
        return false;
    }
    char block[64 * 1024];
    while (true) {
        const std::int64_t got = file.Read(block, sizeof block, error);
        if (got < 0) {
            content.clear();
            return false;
        }
        if (content.size() + static_cast<std::size_t>(got) > limit) {
            content.clear();
            error = EFBIG;
            return false;
        }
        content.append(block, static_cast<std::size_t>(got));
        if (got < static_cast<std::int64_t>(sizeof block)) {
            return true;
        }
    }
}
