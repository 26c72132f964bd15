// Several cpp-httplib servers on one port, each bound to its own loopback address.
#include "tests/support/multi_address_server.h"

#include <chrono>
#include <cstdlib>
#include <httplib.h>
#include <sys/socket.h>
#include <unistd.h>

// Each listener is held through unique_ptr, so its address stays fixed while listeners_ grows. The
// handler and socket-option lambdas capture it as self.
struct CMultiAddressServer::Listener {
    std::string address;
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int fd = -1; // the bound socket, closed here when the port is given up before listening
};

namespace {

// On each attempt the first address takes a new free port, and the others must all bind that same
// port.
constexpr int kPortAttempts = 50;

} // namespace

CMultiAddressServer::CMultiAddressServer(const std::vector<std::string>& addresses) {
    bool bound = false;
    // Each BindAll call starts over from nothing, dropping any listeners from the previous
    // attempt.
    for (int attempt = 0; attempt < kPortAttempts && !bound; ++attempt) {
        bound = BindAll(addresses);
    }
    if (!bound) {
        // If no port could be shared by every address, the process aborts rather than returning a
        // half-bound server.
        std::abort();
    }
    for (auto& listener : listeners_) {
        Listener* self = listener.get();
        // The ".*" pattern matches every path, and cpp-httplib also serves HEAD through Get
        // handlers. The captured self tells Handle which address answered.
        listener->server->Get(".*", [this, self](const httplib::Request& request, httplib::Response& response) {
            Handle(*self, request, response);
        });
        // Idle keep-alive connections are closed after 2 seconds.
        listener->server->set_keep_alive_timeout(2);
        // Listening starts only once every address is bound, so no address can serve before the
        // common port is settled.
        listener->thread = std::thread([self] { self->server->listen_after_bind(); });
    }
    for (auto& listener : listeners_) {
        // Waits up to about one second (500 × 2 ms) for each listener to report running. The
        // constructor returns even if one never does.
        for (int i = 0; i < 500 && !listener->server->is_running(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
}

CMultiAddressServer::~CMultiAddressServer() {
    for (auto& listener : listeners_) {
        // Every server is told to stop before any thread is joined, so each listen loop is ending
        // while the others are joined.
        listener->server->stop();
    }
    for (auto& listener : listeners_) {
        if (listener->thread.joinable()) {
            listener->thread.join();
        }
    }
}

bool CMultiAddressServer::BindAll(const std::vector<std::string>& addresses) {
    listeners_.clear();
    // A zero port_ tells the loop below that the next address chooses the port.
    port_ = 0;
    for (const std::string& address : addresses) {
        auto listener = std::make_unique<Listener>();
        listener->address = address;
        listener->server = std::make_unique<httplib::Server>();
        Listener* self = listener.get();
        // SO_REUSEADDR only: with the library's default SO_REUSEPORT a second process's
        // server could share the port and take some of the connections.
        listener->server->set_socket_options([self](int sock) {
            int yes = 1;
            ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
            // The socket is recorded so that a failing bind of a later address can close the
            // sockets bound before it.
            self->fd = sock;
        });
        bool ok = false;
        if (port_ == 0) {
            port_ = listener->server->bind_to_any_port(address);
            ok = port_ > 0;
        } else {
            ok = listener->server->bind_to_port(address, port_);
        }
        if (!ok) {
            // The library closes a socket that failed to bind; the ones bound so far are closed here.
            for (auto& earlier : listeners_) {
                ::close(earlier->fd);
            }
            listeners_.clear();
            port_ = 0;
            return false;
        }
        listeners_.push_back(std::move(listener));
    }
    return true;
}

void CMultiAddressServer::SetHandler(const std::string& address, Handler handler) {
    std::lock_guard<std::mutex> guard(lock_);
    handlers_[address] = std::move(handler);
}

std::vector<TestRequest> CMultiAddressServer::Requests(const std::string& address) const {
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = requests_.find(address);
    return found == requests_.end() ? std::vector<TestRequest>() : found->second;
}

void CMultiAddressServer::Handle(Listener& listener, const httplib::Request& request, httplib::Response& response) {
    Handler handler;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // The request is recorded and the handler copied while the lock is held. The handler then
        // runs outside the lock, so it does not block other addresses or Requests().
        TestRequest record{request.method,  request.path, request.get_header_value("Range"),
                           request.version, request.body, {}};
        for (const auto& [name, value] : request.headers) {
            record.headers[name] = value;
        }
        requests_[listener.address].push_back(std::move(record));
        const auto found = handlers_.find(listener.address);
        if (found != handlers_.end()) {
            handler = found->second;
        }
    }
    if (handler) {
        handler(request, response);
        return;
    }
    // Without a handler the address answers 404, but the request has already been recorded above.
    response.status = 404;
    response.set_content("<html>not found</html>", "text/html");
}
