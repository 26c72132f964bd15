// The test server on cpp-httplib, with its own range handling so that tests
// decide exactly what a ranged request gets back.
#include "tests/support/test_http_server.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/test_certificates.h"
#include "tools/http-ranges/byte_range.h"

// Http uses a plain httplib::Server. Https serves the CA-signed server certificate and
// HttpsSelfSigned serves the unrelated self-signed one, both taken from the certificates generated
// once per process.
CTestHttpServer::CTestHttpServer(Scheme scheme) : scheme_(scheme) {
    if (scheme == Scheme::Http) {
        server_ = std::make_unique<httplib::Server>();
    } else {
        const TestCertificates& certs = GetTestCertificates();
        const bool trusted = scheme == Scheme::Https;
        server_ =
            std::make_unique<httplib::SSLServer>((trusted ? certs.serverCertFile : certs.selfSignedCertFile).c_str(),
                                                 (trusted ? certs.serverKeyFile : certs.selfSignedKeyFile).c_str());
    }
    // The handlers below take over range handling from the library.
    auto handler = [this](const httplib::Request& request, httplib::Response& response) { Handle(request, response); };
    // The pattern ".*" sends every path of these methods to Handle; cpp-httplib also dispatches
    // HEAD requests to the Get handlers, which is why ServeRoute checks for HEAD.
    server_->Get(".*", handler);
    server_->Post(".*", handler);
    server_->Put(".*", handler);
    server_->set_keep_alive_timeout(2);
    // Only loopback is bound, and the library picks a free port, so servers in parallel tests do
    // not collide; the port is known before listening starts.
    port_ = server_->bind_to_any_port("127.0.0.1");
    // listen_after_bind blocks until stop(), so it runs on its own thread.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // Waits up to about one second (500 × 2 ms) so that a test's first request does not race the
    // start; if the server never runs, it carries on without an error.
    for (int i = 0; i < 500 && !server_->is_running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

CTestHttpServer::~CTestHttpServer() {
    // This is set first so that stalling content providers and the empty-reply loop stop waiting,
    // and stop() and the joins below do not wait out a long stall.
    stopping_ = true;
    server_->stop();
    if (thread_.joinable()) {
        thread_.join();
    }
    // shutdown wakes the listener thread blocked in accept, which then fails and ends that thread,
    // so the join below can finish.
    if (emptyFd_ >= 0) {
        ::shutdown(emptyFd_, SHUT_RDWR);
        ::close(emptyFd_);
    }
    if (emptyThread_.joinable()) {
        emptyThread_.join();
    }
}

std::string CTestHttpServer::Url(const std::string& path) const {
    return std::string(scheme_ == Scheme::Http ? "http" : "https") + "://127.0.0.1:" + std::to_string(port_) + path;
}

// Replacing a route resets its counters, so failFirstRequests, the every-second-GET stall and
// wrongTotalRequests count again from the first request.
void CTestHttpServer::SetRoute(const std::string& path, TestRoute route) {
    std::lock_guard<std::mutex> guard(lock_);
    routes_[path] = std::move(route);
    routeHits_[path] = 0;
    routeGets_[path] = 0;
    routeRangedGets_[path] = 0;
}

// With ranges off, a Range header still gets the whole "moved" page with the redirect status and
// no 206.
void CTestHttpServer::SetRedirect(const std::string& path, const std::string& location, int status) {
    TestRoute route;
    route.status = status;
    route.body = "moved";
    route.contentType = "text/plain";
    route.ranges = false;
    route.headers.push_back({"Location", location});
    SetRoute(path, std::move(route));
}

// A handler on a path takes precedence over a route on the same path (see Handle).
void CTestHttpServer::SetHandler(const std::string& path,
                                 std::function<void(const httplib::Request&, httplib::Response&)> handler) {
    std::lock_guard<std::mutex> guard(lock_);
    handlers_[path] = std::move(handler);
}

std::vector<TestRequest> CTestHttpServer::Requests() const {
    std::lock_guard<std::mutex> guard(lock_);
    // A copy is returned so that a test can inspect it while requests keep arriving on server
    // threads.
    return requests_;
}

std::size_t CTestHttpServer::RequestCount(const std::string& path) const {
    std::lock_guard<std::mutex> guard(lock_);
    return static_cast<std::size_t>(
        std::count_if(requests_.begin(), requests_.end(), [&path](const TestRequest& r) { return r.path == path; }));
}

void CTestHttpServer::Handle(const httplib::Request& request, httplib::Response& response) {
    // Ranges are answered by ServeRoute, so the library must not slice the body again.
    const_cast<httplib::Request&>(request).ranges.clear();
    TestRoute route;
    std::function<void(const httplib::Request&, httplib::Response&)> handler;
    int requestNumber = 0;
    int getNumber = -1;
    bool found = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Every request is recorded, whether it then goes to a handler, a route or the 404 page.
        TestRequest record{request.method,  request.path, request.get_header_value("Range"),
                           request.version, request.body, {}};
        for (const auto& [name, value] : request.headers) {
            record.headers[name] = value;
        }
        requests_.push_back(std::move(record));
        const auto h = handlers_.find(request.path);
        if (h != handlers_.end()) {
            handler = h->second;
        }
        const auto r = routes_.find(request.path);
        if (r != routes_.end()) {
            route = r->second;
            // The post-increment gives this request's zero-based number on the route, so
            // failFirstRequests = 2 fails numbers 0 and 1. For requests other than GET, getNumber
            // stays -1, and -1 % 2 is -1, so the every-second stall never applies to them.
            requestNumber = routeHits_[request.path]++;
            if (request.method == "GET") {
                getNumber = routeGets_[request.path]++;
            }
            found = true;
        }
    }
    // The handler and route were copied out under the lock, so serving (which may stall) runs
    // without holding it, and SetRoute may run meanwhile.
    if (handler) {
        handler(request, response);
        return;
    }
    if (!found) {
        response.status = 404;
        response.set_content("<html>not found</html>", "text/html");
        return;
    }
    ServeRoute(request, response, route, requestNumber, getNumber);
}

void CTestHttpServer::ServeRoute(const httplib::Request& request, httplib::Response& response, const TestRoute& route,
                                 int requestNumber, int getNumber) {
    for (const auto& [name, value] : route.headers) {
        response.set_header(name, value);
    }
    const TestFault& fault = route.fault;
    // This comes before any range logic, so the first failFirstRequests requests fail whatever
    // their Range header says. The route's headers, already set, go out with the error page.
    if (requestNumber < fault.failFirstRequests) {
        response.status = fault.failStatus;
        response.set_content("<html>error " + std::to_string(fault.failStatus) + "</html>", "text/html");
        return;
    }
    std::string body = route.body;
    std::size_t first = 0;
    std::size_t length = body.size();
    response.status = route.status;
    if (route.ranges) {
        response.set_header("Accept-Ranges", "bytes");
        ByteRange range{};
        const std::string header = request.get_header_value("Range");
        // With rangesOnlyHttp11, an HTTP/1.0 Range header is treated as absent: 200 and the whole
        // body, with Accept-Ranges still announced.
        const bool ignored = fault.ignoreRange || (route.rangesOnlyHttp11 && request.version != "HTTP/1.1");
        const RangeAnswer answer =
            header.empty() || ignored ? RangeAnswer::None : ParseRange(header, body.size(), range);
        std::size_t announcedTotal = body.size();
        // Only satisfiable ranged GETs count towards wrongTotalRequests. The count is kept under
        // the lock because connection threads share the map.
        if (answer == RangeAnswer::Satisfiable && request.method == "GET") {
            std::lock_guard<std::mutex> guard(lock_);
            if (routeRangedGets_[request.path]++ < fault.wrongTotalRequests) {
                // Another version of the package: one byte longer and every byte different.
                for (char& byte : body) {
                    // Bitwise-not changes every byte. For example, a 1000-byte body asked for
                    // range 0-99 gets the inverted bytes 0-99 and a Content-Range total of 1001.
                    byte = static_cast<char>(~byte);
                }
                announcedTotal = body.size() + 1;
            }
        }
        if (answer == RangeAnswer::Unsatisfiable) {
            response.status = 416;
            response.set_header("Content-Range", UnsatisfiedRangeValue(body.size()));
            response.set_content("<html>range not satisfiable</html>", "text/html");
            return;
        }
        if (answer == RangeAnswer::Satisfiable) {
            // The start moves by the shift and is clamped to 0..last, and the range still ends at
            // last. Range 100-199 with shift -50 serves 50-199 (150 bytes); shift +500 clamps to
            // 199 (one byte). Content-Range names the shifted start.
            std::int64_t shifted = static_cast<std::int64_t>(range.first) + fault.contentRangeShift;
            shifted = std::clamp<std::int64_t>(shifted, 0, static_cast<std::int64_t>(range.last));
            first = static_cast<std::size_t>(shifted);
            length = static_cast<std::size_t>(range.last) - first + 1;
            response.status = 206;
            response.set_header("Content-Range", ContentRangeValue({first, range.last}, announcedTotal));
        }
    }
    TestFault served = fault;
    // GETs numbered 1, 3, 5… (the second, fourth…) send half the slice, then stall and close.
    // Equal stall and drop offsets select the stall-then-close branch in the provider.
    if (fault.stallEverySecondMs > 0 && getNumber % 2 == 1) {
        served.stallAfterBytes = length / 2;
        served.stallMs = fault.stallEverySecondMs;
        served.dropAfterBytes = length / 2;
    }
    const bool needsProvider = served.dropAfterBytes != TestFault::kNever ||
                               served.stallAfterBytes != TestFault::kNever || served.declaredLength >= 0 ||
                               request.method == "HEAD";
    if (!needsProvider) {
        response.set_content(body.substr(first, length), route.contentType.c_str());
        return;
    }
    // declaredLength replaces the announced Content-Length, but the provider returns false once
    // content.size() bytes are out. A larger declared length therefore ends in a closed connection
    // short of it.
    const std::size_t declared = served.declaredLength >= 0 ? static_cast<std::size_t>(served.declaredLength) : length;
    const std::string content = body.substr(first, length);
    // The flag is shared by all provider calls for this response (the lambda is copied, hence the
    // shared_ptr), so the pause happens only once.
    auto stalled = std::make_shared<bool>(false);
    response.set_content_provider(
        declared, route.contentType.c_str(),
        [this, content, fault = served, stalled](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            // When stall and drop are at the same offset, the provider pauses once and then
            // returns false, closing the connection after exactly that many bytes. The loop checks
            // stopping_ every 20 ms.
            if (offset >= fault.stallAfterBytes && !*stalled && fault.stallAfterBytes == fault.dropAfterBytes) {
                // Stall, then close.
                *stalled = true;
                const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(fault.stallMs);
                while (!stopping_ && std::chrono::steady_clock::now() < until) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
                return false;
            }
            // An offset at or past the content length occurs only when declaredLength exceeds it.
            if (offset >= fault.dropAfterBytes || offset >= content.size()) {
                return false; // closes the connection mid-body
            }
            if (offset >= fault.stallAfterBytes && !*stalled) {
                *stalled = true;
                const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(fault.stallMs);
                while (!stopping_ && std::chrono::steady_clock::now() < until) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            }
            // At most 64 KiB are written per call, never past the drop point nor, before the
            // pause, past the stall point, so each fault starts at its exact byte. With
            // stallAfterBytes 1000, the call at offset 0 writes bytes 0..999, and the call at 1000
            // pauses and then continues.
            std::size_t end = std::min(content.size(), offset + 64 * 1024);
            end = std::min(end, fault.dropAfterBytes);
            if (!*stalled && fault.stallAfterBytes > offset) {
                end = std::min(end, fault.stallAfterBytes);
            }
            return sink.write(content.data() + offset, end - offset);
        });
}

std::string CTestHttpServer::EmptyReplyUrl(const std::string& path) {
    if (emptyFd_ < 0) {
        // The listener is created on the first call and reused, so later paths share its port. The
        // zeroed address leaves port 0, so the kernel picks a free one, which getsockname reads
        // back.
        emptyFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(addr);
        if (::bind(emptyFd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(emptyFd_, 16) != 0 ||
            ::getsockname(emptyFd_, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
            std::abort();
        }
        emptyPort_ = ntohs(addr.sin_port);
        emptyThread_ = std::thread([this] { RunEmptyReplyListener(); });
    }
    return "http://127.0.0.1:" + std::to_string(emptyPort_) + path;
}

void CTestHttpServer::RunEmptyReplyListener() {
    // Connections are taken one at a time on this thread.
    while (!stopping_) {
        const int client = ::accept(emptyFd_, nullptr, nullptr);
        if (client < 0) {
            // accept fails once the destructor shuts the socket down, which ends the thread.
            return;
        }
        // Read the request head (best effort), then close without answering.
        char buffer[4096];
        std::string head;
        // Reads until the blank line that ends the request head, or until the peer closes or an
        // error occurs; a request body is never read.
        while (head.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(client, buffer, sizeof(buffer), 0);
            if (n <= 0) {
                break;
            }
            head.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(client);
    }
}
