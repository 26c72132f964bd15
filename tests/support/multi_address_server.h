// HTTP servers on several loopback addresses (127.0.0.2, 127.0.0.3, …) that share one
// port, so that a test host name mapped to all of them reaches each on the URL's port.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_http_server.h"

class CMultiAddressServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    // One server per address, all bound to one free port (a new port is tried when an
    // address has it taken); aborts when no common port is found. Unset addresses answer 404.
    explicit CMultiAddressServer(const std::vector<std::string>& addresses);
    ~CMultiAddressServer();
    CMultiAddressServer(const CMultiAddressServer&) = delete;
    CMultiAddressServer& operator=(const CMultiAddressServer&) = delete;

    int Port() const { return port_; }

    // How one address answers GET and HEAD on every path.
    void SetHandler(const std::string& address, Handler handler);
    // The requests one address has seen, oldest first.
    std::vector<TestRequest> Requests(const std::string& address) const;

private:
    struct Listener;
    bool BindAll(const std::vector<std::string>& addresses);
    void Handle(Listener& listener, const httplib::Request& request, httplib::Response& response);

    int port_ = 0;
    std::vector<std::unique_ptr<Listener>> listeners_;
    mutable std::mutex lock_;
    std::map<std::string, Handler> handlers_;
    std::map<std::string, std::vector<TestRequest>> requests_;
};
