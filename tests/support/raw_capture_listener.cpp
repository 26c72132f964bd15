// One request per connection on a loopback socket, read whole and answered at once.
#include "tests/support/raw_capture_listener.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// At most 64 MiB are read for one request.
constexpr std::size_t kMaxRequestBytes = std::size_t(64) << 20;

// Loops because send may write only part of the bytes. With MSG_NOSIGNAL a closed peer makes send
// return an error instead of raising SIGPIPE. An error or a zero return gives false.
bool SendAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t sent = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(sent);
    }
    return true;
}

} // namespace

// The address keeps port 0, so the kernel picks a free loopback port, which getsockname reads
// back. Any failed step aborts the process.
CRawCaptureListener::CRawCaptureListener(std::string answer) : defaultAnswer_(std::move(answer)) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 16) != 0 || ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::abort();
    }
    port_ = ntohs(address.sin_port);
    // The serving thread starts only after port_ is set.
    thread_ = std::thread([this] { Serve(); });
}

CRawCaptureListener::~CRawCaptureListener() {
    // Serve sees stop_ within its 20 ms poll, or once the current connection is done, which may
    // take up to 5 s of silence. Joining before close keeps Serve from polling a closed
    // descriptor.
    stop_ = true;
    thread_.join();
    ::close(listenFd_);
}

std::string CRawCaptureListener::Base() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

void CRawCaptureListener::SetAnswer(const std::string& path, const std::string& answer) {
    std::lock_guard<std::mutex> guard(lock_);
    answers_[path] = answer;
}

void CRawCaptureListener::SetReadDelay(int ms) {
    const int bytes = 4096;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    readDelayMs_ = ms;
}

std::vector<RawRequest> CRawCaptureListener::Requests() const {
    std::lock_guard<std::mutex> guard(lock_);
    return requests_;
}

std::vector<std::string> CRawCaptureListener::HeadersWithout(const RawRequest& request,
                                                             const std::vector<std::string>& skip) {
    std::vector<std::string> kept;
    for (const std::string& line : request.headerLines) {
        // The name is the text before the first colon, or the whole line when there is none. Only
        // whole names match, so "Content" does not skip "Content-Type".
        const std::string name = line.substr(0, line.find(':'));
        bool skipped = false;
        for (const std::string& other : skip) {
            skipped = skipped || (name.size() == other.size() && ::strcasecmp(name.c_str(), other.c_str()) == 0);
        }
        if (!skipped) {
            kept.push_back(line);
        }
    }
    return kept;
}

std::string CRawCaptureListener::PathOf(const RawRequest& request) {
    // For "POST /a/b?x=1 HTTP/1.0" the target is "/a/b?x=1" and the path is "/a/b". A request line
    // with fewer than two spaces gives an empty path.
    const std::size_t start = request.requestLine.find(' ');
    const std::size_t end = request.requestLine.find(' ', start + 1);
    if (start == std::string::npos || end == std::string::npos) {
        return {};
    }
    const std::string target = request.requestLine.substr(start + 1, end - start - 1);
    return target.substr(0, target.find('?'));
}

void CRawCaptureListener::Serve() {
    // Connections are accepted and handled one at a time. The 20 ms poll timeout lets the loop
    // check stop_ regularly.
    while (!stop_) {
        pollfd waiting{listenFd_, POLLIN, 0};
        if (::poll(&waiting, 1, 20) <= 0) {
            continue;
        }
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            HandleConnection(fd);
            ::close(fd);
        }
    }
}

// Reads until the headers and the Content-Length body have arrived, the peer closes, 5 s pass
// without data, or the 64 MiB cap is reached.
void CRawCaptureListener::HandleConnection(int fd) {
    RawRequest request;
    std::size_t headerEnd = std::string::npos;
    std::size_t wanted = std::string::npos;
    char block[16384];
    while (request.raw.size() < kMaxRequestBytes) {
        if (headerEnd == std::string::npos) {
            // Until the blank line is found, the whole buffer is searched again after every block.
            headerEnd = request.raw.find("\r\n\r\n");
            if (headerEnd != std::string::npos) {
                // The first line is the request line, and header lines run up to the blank line.
                // For "GET / HTTP/1.0\r\nA: 1\r\n\r\n", headerEnd is 20: the loop takes "A: 1" at
                // 16, reaches 22 and stops. Without headers, lineStart 16 is not below 16.
                std::size_t lineStart = request.raw.find("\r\n") + 2;
                request.requestLine = request.raw.substr(0, lineStart - 2);
                std::size_t length = 0;
                while (lineStart < headerEnd + 2) {
                    const std::size_t lineEnd = request.raw.find("\r\n", lineStart);
                    const std::string line = request.raw.substr(lineStart, lineEnd - lineStart);
                    request.headerLines.push_back(line);
                    // Content-Length is matched without regard to case, and the last one seen
                    // wins. strtoull skips the blank after the colon. Without this header the body
                    // length is taken as 0.
                    if (::strncasecmp(line.c_str(), "Content-Length:", 15) == 0) {
                        length = std::strtoull(line.c_str() + 15, nullptr, 10);
                    }
                    lineStart = lineEnd + 2;
                }
                // wanted is the header block plus the 4 bytes of the blank line plus the body. For
                // example, headerEnd 20 and Content-Length 5 give 29 bytes.
                wanted = headerEnd + 4 + length;
            }
        }
        if (wanted != std::string::npos && request.raw.size() >= wanted) {
            break;
        }
        pollfd readable{fd, POLLIN, 0};
        if (::poll(&readable, 1, 5000) <= 0) {
            break;
        }
        // In slow mode each recv takes at most 4096 bytes and is followed by the pause.
        const ssize_t got = ::recv(fd, block, readDelayMs_ > 0 ? 4096 : sizeof block, 0);
        if (got <= 0) {
            break;
        }
        request.raw.append(block, static_cast<std::size_t>(got));
        if (readDelayMs_ > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(readDelayMs_));
        }
    }
    if (headerEnd != std::string::npos) {
        // The body is everything after the blank line. It can fall short of Content-Length when
        // reading stopped early, or hold extra bytes past it.
        request.body = request.raw.substr(headerEnd + 4);
    }
    std::string answer;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // The answer is looked up by path without the query. The request is recorded even when it
        // was read only in part.
        const auto found = answers_.find(PathOf(request));
        answer = found != answers_.end() ? found->second : defaultAnswer_;
        requests_.push_back(request);
    }
    // Every answer is a 200 with Connection: close. The result of SendAll is not checked, and
    // Serve closes the socket afterwards.
    SendAll(fd, "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                    std::to_string(answer.size()) + "\r\nConnection: close\r\n\r\n" + answer);
}
