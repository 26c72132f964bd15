// Linux backend of the wake-up pipe: pipe2, poll and sigaction.
#include "platform/wake_pipe.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// Wakes a waiting thread through a non-blocking pipe: Post and the SIGINT/SIGTERM handler each
// write one byte, and Wait polls the read end and drains every waiting byte. The handler reaches
// the pipe only through these atomics, set by PostOnTermination and cleared by the destructor of
// the pipe they point at.
std::atomic<int> g_signalFd{-1};
std::atomic<char> g_signalByte{0};

// Runs in signal context, so it only loads atomics and calls write, keeping errno intact; when the
// pipe is full the byte is dropped.
void OnTerminationSignal(int) {
    const int saved = errno;
    const char what = g_signalByte.load();
    [[maybe_unused]] const ssize_t ignored = ::write(g_signalFd.load(), &what, 1);
    errno = saved;
}

} // namespace

CWakePipe::~CWakePipe() {
    if (g_signalFd.load() == write_ && write_ >= 0) {
        g_signalFd = -1;
    }
    if (read_ >= 0) {
        ::close(read_);
    }
    if (write_ >= 0) {
        ::close(write_);
    }
}

bool CWakePipe::Open() {
    int fds[2];
    // Open on a pipe that is already open keeps the existing ends and reports success.
    if (read_ >= 0 || ::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        return read_ >= 0;
    }
    read_ = fds[0];
    write_ = fds[1];
    return true;
}

void CWakePipe::Post(char what) {
    const int saved = errno;
    [[maybe_unused]] const ssize_t ignored = ::write(write_, &what, 1);
    errno = saved;
}

bool CWakePipe::PostOnTermination(char what) {
    if (write_ < 0) {
        return false;
    }
    g_signalByte = what;
    g_signalFd = write_;
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGINT, &action, nullptr) == 0 && ::sigaction(SIGTERM, &action, nullptr) == 0;
}

// An empty result means timeout, poll error or no pipe; the non-blocking reads stop once the pipe
// is empty.
std::string CWakePipe::Wait(int timeoutMs) {
    std::string bytes;
    pollfd entry{read_, POLLIN, 0};
    if (read_ < 0 || ::poll(&entry, 1, timeoutMs) <= 0) {
        return bytes;
    }
    char block[64];
    ssize_t count = 0;
    while ((count = ::read(read_, block, sizeof(block))) > 0) {
        bytes.append(block, static_cast<std::size_t>(count));
    }
    return bytes;
}
