// Retry loops around write, pwrite and pread.
#include "platform/linux/full_io.h"

#include <cerrno>
#include <climits>
#include <unistd.h>

namespace {

// Runs step(done) until size bytes are through; step returns what one call moved.
template <typename Step>
bool Loop(std::size_t size, int& error, Step step) {
    // error is cleared first, so a true return always leaves it 0; a size of 0 skips the loop and
    // succeeds without calling step.
    error = 0;
    std::size_t done = 0;
    while (done < size) {
        // step gets the count already moved, so each call resumes after the last short transfer: a
        // 4096-byte write that moves 1000 is retried at 1000 with 3096 left.
        const ssize_t n = step(done);
        // An interrupted call moved nothing and is simply repeated.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            error = errno;
            return false;
        }
        if (n == 0) {
            error = EIO; // no progress and no reason given: do not spin
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

bool WriteFully(int fd, const void* data, std::size_t size, int& error) {
    const char* bytes = static_cast<const char*>(data);
    return Loop(size, error, [&](std::size_t done) { return ::write(fd, bytes + done, size - done); });
}

bool PwriteFully(int fd, const void* data, std::size_t size, std::int64_t offset, int& error) {
    const char* bytes = static_cast<const char*>(data);
    return Loop(size, error, [&](std::size_t done) {
        // The offset advances with done, so each retry lands right after the bytes already
        // written; the descriptor's own position is not used.
        return ::pwrite(fd, bytes + done, size - done, static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
    });
}

bool PreadFully(int fd, void* data, std::size_t size, std::int64_t offset, int& error) {
    char* bytes = static_cast<char*>(data);
    return Loop(size, error, [&](std::size_t done) {
        return ::pread(fd, bytes + done, size - done, static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
    });
}

bool SpanIsValid(int fd, std::int64_t offset, const void* data, std::int64_t size, int& error) {
    error = 0;
    if (fd < 0) {
        error = EBADF;
        return false;
    }
    // The last test rejects spans whose end would overflow, such as offset INT64_MAX - 10 with
    // size 20.
    if (offset < 0 || size < 0 || (size > 0 && data == nullptr) || offset > INT64_MAX - size) {
        error = EINVAL;
        return false;
    }
    return true;
}
