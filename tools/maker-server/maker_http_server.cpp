// Connection loop of the maker server: TLS handshake, keep-alive, one request at a time.
#include "tools/maker-server/maker_http_server.h"

#include <openssl/err.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "tools/maker-server/maker_connection.h"

namespace {

// More workers than the library's default: slow answers and idle keep-alive
// connections each hold one, and a download opens dozens of connections.
constexpr std::size_t kWorkers = 64;

// Takes the earliest queued error of this thread; with an empty queue the text stays "unknown
// error".
std::string OpensslError() {
    const unsigned long code = ERR_get_error();
    char text[256] = "unknown error";
    if (code != 0) {
        ERR_error_string_n(code, text, sizeof(text));
    }
    return text;
}

} // namespace

// new_task_queue is the library's hook for the worker pool; replacing it gives each connection one
// of kWorkers threads.
CMakerHttpServer::CMakerHttpServer() {
    new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
}

// ctx_ is set only after UseTls fully succeeded, so this frees a context this object owns.
CMakerHttpServer::~CMakerHttpServer() {
    if (ctx_ != nullptr) {
        SSL_CTX_free(ctx_);
    }
}

// The context is built in a local and stored in ctx_ only once chain, key and their match all
// load; on any failure it is freed and the server stays plain HTTP.
bool CMakerHttpServer::UseTls(const std::string& certFile, const std::string& keyFile, std::string& error) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (ctx == nullptr) {
        error = "TLS context: " + OpensslError();
        return false;
    }
    // Clients offering only versions below TLS 1.2 fail the handshake.
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    if (SSL_CTX_use_certificate_chain_file(ctx, certFile.c_str()) != 1) {
        error = "TLS certificate " + certFile + ": " + OpensslError();
    } else if (SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        error = "TLS key " + keyFile + ": " + OpensslError();
    } else if (SSL_CTX_check_private_key(ctx) != 1) {
        error = "TLS key " + keyFile + " does not match the certificate";
    } else {
        ctx_ = ctx;
        return true;
    }
    SSL_CTX_free(ctx);
    return false;
}

// Replaces the library's per-connection handler: it always shuts and closes the socket and returns
// whether the last request it handled was processed.
bool CMakerHttpServer::process_and_close_socket(socket_t sock) {
    // The library keeps timeouts as seconds plus microseconds; 5 s and 500000 us give 5500 ms.
    const int readTimeoutMs = static_cast<int>(read_timeout_sec_ * 1000 + read_timeout_usec_ / 1000);
    const int writeTimeoutMs = static_cast<int>(write_timeout_sec_ * 1000 + write_timeout_usec_ / 1000);
    // Blocking TLS calls (the handshake, a record that arrives in parts) end after these.
    timeval rcv{read_timeout_sec_, static_cast<suseconds_t>(read_timeout_usec_)};
    timeval snd{write_timeout_sec_, static_cast<suseconds_t>(write_timeout_usec_)};
    ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &rcv, sizeof(rcv));
    ::setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &snd, sizeof(snd));

    SSL* ssl = nullptr;
    if (ctx_ != nullptr) {
        ssl = SSL_new(ctx_);
        // A failed handshake clears this thread's error queue so later OpensslError calls on the
        // same worker do not report it, and the socket is closed without any answer.
        if (ssl == nullptr || SSL_set_fd(ssl, sock) != 1 || SSL_accept(ssl) != 1) {
            ERR_clear_error();
            if (ssl != nullptr) {
                SSL_free(ssl);
            }
            ::shutdown(sock, SHUT_RDWR);
            ::close(sock);
            return false;
        }
    }
    // Stays false when no request arrives before the wait ends.
    bool served = false;
    {
        // The connection lives in this block so it is destroyed before the socket is shut down and
        // closed below.
        CMakerConnection connection(sock, ssl, readTimeoutMs, writeTimeoutMs);
        // Treats an invalid listening socket as the server stopping, so an idle keep-alive wait
        // ends instead of holding the worker.
        const auto stopping = [this] { return svr_sock_ == INVALID_SOCKET; };
        // Caps requests per connection: with a maximum of 5 the loop serves at most five, and the
        // fifth is processed with the close flag set (remaining == 1).
        std::size_t remaining = keep_alive_max_count_;
        const int keepAliveMs = static_cast<int>(keep_alive_timeout_sec_ * 1000);
        // The first request may take as long as a read; later ones as long as keep-alive allows.
        int waitMs = readTimeoutMs;
        // Ends when the count runs out, no request arrives in time, or the server stops.
        while (remaining > 0 && connection.WaitForRequest(waitMs, stopping)) {
            connection.BeginRequest();
            bool closed = false;
            // Handlers reach the connection through Current for its raw head and for Abort, so it
            // is set only for the duration of one request.
            CMakerConnection::SetCurrent(&connection);
            served = process_request(connection, remaining == 1, closed, nullptr);
            CMakerConnection::SetCurrent(nullptr);
            // An aborted connection (a scripted answer of mode None) or one the library closed
            // ends the loop.
            if (!served || closed || connection.Aborted()) {
                break;
            }
            --remaining;
            waitMs = keepAliveMs;
        }
        if (ssl != nullptr) {
            // An aborted connection gets no TLS close notice, so the client sees the connection
            // end abruptly.
            if (!connection.Aborted()) {
                SSL_shutdown(ssl);
            }
            SSL_free(ssl);
            ERR_clear_error();
        }
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return served;
}
