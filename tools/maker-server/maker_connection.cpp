// Socket and TLS reads and writes of one maker server connection.
#include "tools/maker-server/maker_connection.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace {

// Serves one socket as an httplib stream. read hands out bytes from a 16 KiB buffer, and once the
// buffer is empty Fill refills it with one SSL_read or recv. While a request head is being
// recorded, each chunk read is also appended to head_; BeginRequest empties head_ and restarts
// that recording. Abort marks the stream and shuts the socket down, after which read and write
// return -1. The current connection is kept per thread, so each handler thread sees only the
// connection set on it.
thread_local CMakerConnection* t_current = nullptr;

// Returns 0 on timeout, a negative value on a poll error, 1 when one of events is set, and -1 when
// only other flags such as error or hang-up came back. EINTR restarts the wait.
int PollFor(int fd, short events, int ms) {
    pollfd p{fd, events, 0};
    for (;;) {
        const int n = ::poll(&p, 1, ms);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return n;
        }
        return (p.revents & events) != 0 ? 1 : -1;
    }
}

void AddressText(const sockaddr_storage& address, std::string& ip, int& port) {
    // For any other address family, ip is still set, to an empty string, and port keeps its old
    // value.
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&address);
        ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text));
        port = ntohs(in->sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address);
        ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof(text));
        port = ntohs(in6->sin6_port);
    }
    ip = text;
}

} // namespace

CMakerConnection::CMakerConnection(int fd, SSL* ssl, int readTimeoutMs, int writeTimeoutMs)
    : fd_(fd), ssl_(ssl), readTimeoutMs_(readTimeoutMs), writeTimeoutMs_(writeTimeoutMs) {}

int CMakerConnection::Ready(int ms) const {
    if (aborted_) {
        return -1;
    }
    // Bytes already in buffer_, or already decrypted inside the SSL object, are invisible to poll
    // on the socket, so they count as ready without waiting.
    if (bufferStart_ < bufferEnd_ || (ssl_ != nullptr && SSL_pending(ssl_) > 0)) {
        return 1;
    }
    // A closed peer makes the socket readable too; the read that follows tells.
    return PollFor(fd_, POLLIN, ms) != 0 ? 1 : 0;
}

bool CMakerConnection::is_readable() const {
    return Ready(readTimeoutMs_) > 0;
}

bool CMakerConnection::is_writable() const {
    return !aborted_ && PollFor(fd_, POLLOUT, writeTimeoutMs_) > 0;
}

bool CMakerConnection::Fill() {
    if (!is_readable()) {
        return false;
    }
    // The buffer is emptied before the read, so a failed read leaves no stale bytes to hand out.
    bufferStart_ = 0;
    bufferEnd_ = 0;
    ssize_t n = 0;
    if (ssl_ != nullptr) {
        n = SSL_read(ssl_, buffer_, static_cast<int>(sizeof(buffer_)));
    } else {
        do {
            n = ::recv(fd_, buffer_, sizeof(buffer_), 0);
        } while (n < 0 && errno == EINTR);
    }
    // A result of 0 means the peer closed and a negative one means an error; either way read
    // returns 0.
    if (n <= 0) {
        return false;
    }
    bufferEnd_ = static_cast<std::size_t>(n);
    return true;
}

ssize_t CMakerConnection::read(char* ptr, size_t size) {
    if (aborted_) {
        return -1;
    }
    if (bufferStart_ == bufferEnd_ && !Fill()) {
        return 0;
    }
    const std::size_t count = std::min(size, bufferEnd_ - bufferStart_);
    std::memcpy(ptr, buffer_ + bufferStart_, count);
    bufferStart_ += count;
    if (!headDone_) {
        // Searching from three bytes before the old end finds an empty line split across two
        // reads: a head ending "...\r\n\r" followed by a chunk starting with "\n" is found. The 64
        // KiB cap stops recording for heads that never reach an empty line.
        const std::size_t from = head_.size() < 3 ? 0 : head_.size() - 3;
        head_.append(ptr, count);
        if (head_.find("\r\n\r\n", from) != std::string::npos || head_.find("\n\n", from) != std::string::npos ||
            head_.size() >= kMaxHead) {
            headDone_ = true;
        }
    }
    return static_cast<ssize_t>(count);
}

ssize_t CMakerConnection::write(const char* ptr, size_t size) {
    if (aborted_ || !is_writable()) {
        return -1;
    }
    if (ssl_ != nullptr) {
        // SSL_write takes an int length, so a single write is capped at 2^30 bytes and the caller
        // gets a short count.
        const int n = SSL_write(ssl_, ptr, static_cast<int>(std::min<size_t>(size, 1 << 30)));
        return n > 0 ? n : -1;
    }
    ssize_t n = 0;
    do {
        // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE.
        n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n;
}

void CMakerConnection::get_remote_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t size = sizeof(address);
    // When getpeername fails, ip and port keep the caller's values.
    if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
        AddressText(address, ip, port);
    }
}

void CMakerConnection::get_local_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t size = sizeof(address);
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
        AddressText(address, ip, port);
    }
}

void CMakerConnection::BeginRequest() {
    head_.clear();
    headDone_ = false;
}

void CMakerConnection::Abort() {
    // shutdown ends both directions without releasing fd_, and aborted_ makes every later read,
    // write and readiness check fail.
    aborted_ = true;
    ::shutdown(fd_, SHUT_RDWR);
}

CMakerConnection* CMakerConnection::Current() {
    return t_current;
}

void CMakerConnection::SetCurrent(CMakerConnection* connection) {
    t_current = connection;
}
