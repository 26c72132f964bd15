// A descriptor owned by one scope: closed when its holder goes away or takes another.
#pragma once

#include <unistd.h>

class CScopedFd {
public:
    explicit CScopedFd(int fd = -1) : fd_(fd) {}
    ~CScopedFd() { Reset(-1); }
    CScopedFd(const CScopedFd&) = delete;
    CScopedFd& operator=(const CScopedFd&) = delete;

    int Get() const { return fd_; }
    // Gives the descriptor up without closing it.
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes the current descriptor and holds fd instead.
    void Reset(int fd) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }

private:
    int fd_;
};
