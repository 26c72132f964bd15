// Unix datagram sockets of the window directory, with SO_PASSCRED on the receiving side.
#include "platform/window_socket.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/platform_log.h"

namespace {

// Zeroes addr first so sun_path always ends in a NUL. It refuses an empty path and a path as long
// as sun_path itself, because neither would leave room for that terminator.
bool FillAddress(const std::string& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof(addr));
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof(addr.sun_path)) {
        return false;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    return true;
}

} // namespace

int CWindowSocket::Bind(const std::string& path) {
    sockaddr_un addr{};
    if (!FillAddress(path, addr)) {
        return -1;
    }
    // Non-blocking, so Receive returns at once when nothing is queued instead of stalling its
    // thread.
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return -1;
    }
    // Set before binding, so that no datagram ever arrives without its sender's credentials.
    const int on = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof(on)) != 0) {
        PlatformLog(2, "[WARN] platform, cannot ask for sender credentials, errno=[%d]", errno);
        ::close(fd);
        return -1;
    }
    // The socket is made in a private folder, so only its owner reaches it before
    // the chmod; the process's umask is shared by every thread and is left alone.
    ::unlink(path.c_str());
    // errno in the log comes from whichever of bind or chmod failed.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::chmod(path.c_str(), 0600) != 0) {
        PlatformLog(2, "[WARN] platform, cannot bind window socket=[%s] errno=[%d]", path.c_str(), errno);
        ::close(fd);
        return -1;
    }
    // The caller owns the descriptor and gives it back through Close.
    return fd;
}

// Ignores negative descriptors, so Bind's -1 can be passed straight in.
void CWindowSocket::Close(int fd) {
    if (fd >= 0) {
        ::close(fd);
    }
}

std::optional<ReceivedDatagram> CWindowSocket::Receive(int fd, std::size_t maxBytes) {
    ReceivedDatagram received;
    // With maxBytes 4, a 10-byte datagram makes recvmsg report n = 10 (MSG_TRUNC gives the full
    // length). That is greater than 4, so it is flagged as truncated and its bytes are emptied.
    received.bytes.resize(maxBytes + 1);
    iovec io{received.bytes.data(), received.bytes.size()};
    // Room for exactly one ucred. Any further control data sets MSG_CTRUNC.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    msghdr header{};
    header.msg_iov = &io;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof(control);
    const ssize_t n = ::recvmsg(fd, &header, MSG_DONTWAIT | MSG_TRUNC | MSG_CMSG_CLOEXEC);
    // Covers EAGAIN on an empty queue, as well as real errors.
    if (n < 0) {
        return std::nullopt;
    }
    const std::size_t size = static_cast<std::size_t>(n);
    received.truncated = size > maxBytes;
    received.bytes.resize(received.truncated ? 0 : size);
    for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
        // The length check ensures a whole ucred is present before it is copied.
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS && c->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
            ucred credentials{};
            // memcpy, because CMSG_DATA need not be aligned for ucred.
            std::memcpy(&credentials, CMSG_DATA(c), sizeof(credentials));
            received.senderKnown = true;
            received.senderPid = static_cast<std::uint32_t>(credentials.pid);
            received.senderUid = credentials.uid;
        }
    }
    if ((header.msg_flags & MSG_CTRUNC) != 0) {
        received.senderKnown = false; // something else was attached: trust none of it
    }
    return received;
}

bool CWindowSocket::Send(const std::string& path, const std::string& datagram) {
    sockaddr_un addr{};
    if (!FillAddress(path, addr)) {
        return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    // Bounds how long sendto blocks when the receiver's queue is full. A failure to set the
    // timeout is ignored.
    timeval timeout{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
    const ssize_t n =
        ::sendto(fd, datagram.data(), datagram.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    ::close(fd);
    return n == static_cast<ssize_t>(datagram.size());
}

bool CWindowSocket::IsBound(const std::string& path) {
    sockaddr_un addr{};
    if (!FillAddress(path, addr)) {
        return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    // Connecting a datagram socket sends nothing. It succeeds only while some socket is bound at
    // path, so a leftover socket file gives false.
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    ::close(fd);
    return ok;
}
