// An in-process HTTP/HTTPS server on 127.0.0.1 with an ephemeral port for
// network tests: scripted routes, byte ranges (206 with Content-Range, 416), and
// faults on demand (dropped connections, ignored ranges, stalls, redirects, a
// wrong Content-Length or Content-Range, error statuses, empty replies).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

struct TestFault {
    static constexpr std::size_t kNever = static_cast<std::size_t>(-1);
    std::size_t dropAfterBytes = kNever;  // close the connection after this many body bytes
    std::size_t stallAfterBytes = kNever; // pause once this many body bytes are out
    int stallMs = 0;
    bool ignoreRange = false;           // answer a ranged request with 200 and the whole body
    std::int64_t declaredLength = -1;   // announce this Content-Length, send the real body, then close
    std::int64_t contentRangeShift = 0; // serve a range from (start + shift) and say so in Content-Range
    int failFirstRequests = 0;          // the first N requests of the route get failStatus and an error page
    int failStatus = 503;
    int stallEverySecondMs = 0; // every second GET sends half its body, stalls this long, then closes
    int wrongTotalRequests = 0; // the first N ranged GETs get another version of the package: other
                                // bytes, and a Content-Range total one byte longer
};

struct TestRoute {
    std::string body;
    int status = 200;
    std::string contentType = "application/octet-stream";
    std::vector<std::pair<std::string, std::string>> headers;
    bool ranges = true;            // serve byte ranges; false: always the whole body, no Accept-Ranges
    bool rangesOnlyHttp11 = false; // a Range header of an HTTP/1.0 request is ignored (200, whole body)
    TestFault fault;
};

struct TestRequest {
    std::string method;
    std::string path;
    std::string range;   // the Range header, empty when none
    std::string version; // "HTTP/1.1", "HTTP/1.0"
    std::string body;
    std::map<std::string, std::string> headers;
};

class CTestHttpServer {
public:
    enum class Scheme { Http, Https, HttpsSelfSigned };

    explicit CTestHttpServer(Scheme scheme = Scheme::Http);
    ~CTestHttpServer();
    CTestHttpServer(const CTestHttpServer&) = delete;
    CTestHttpServer& operator=(const CTestHttpServer&) = delete;

    int Port() const { return port_; }
    // scheme://127.0.0.1:port + path
    std::string Url(const std::string& path) const;

    // Routes may be set or replaced while the server runs.
    void SetRoute(const std::string& path, TestRoute route);
    void SetRedirect(const std::string& path, const std::string& location, int status = 302);
    // A handler with full control (tests that need something the routes cannot say).
    void SetHandler(const std::string& path, std::function<void(const httplib::Request&, httplib::Response&)> handler);

    std::vector<TestRequest> Requests() const;
    std::size_t RequestCount(const std::string& path) const;

    // A second listener that reads a request and closes the connection without a byte of reply.
    std::string EmptyReplyUrl(const std::string& path = "/empty");

private:
    void Handle(const httplib::Request& request, httplib::Response& response);
    void ServeRoute(const httplib::Request& request, httplib::Response& response, const TestRoute& route,
                    int requestNumber, int getNumber);
    void RunEmptyReplyListener();

    Scheme scheme_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    std::atomic<bool> stopping_{false};

    mutable std::mutex lock_;
    std::map<std::string, TestRoute> routes_;
    std::map<std::string, std::function<void(const httplib::Request&, httplib::Response&)>> handlers_;
    std::map<std::string, int> routeHits_;
    std::map<std::string, int> routeGets_;
    std::map<std::string, int> routeRangedGets_;
    std::vector<TestRequest> requests_;

    int emptyFd_ = -1;
    int emptyPort_ = 0;
    std::thread emptyThread_;
};
