// The HTTP library's server with the maker server's own connection loop: each
// connection is a CMakerConnection (plain or TLS), so handlers can read the raw
// request head and drop a connection without answering.
#pragma once

#include <httplib.h>
#include <openssl/ssl.h>
#include <string>

class CMakerHttpServer : public httplib::Server {
public:
    CMakerHttpServer();
    ~CMakerHttpServer() override;

    // Serves HTTPS with this certificate chain and key; false with error when they do not load.
    bool UseTls(const std::string& certFile, const std::string& keyFile, std::string& error);
    bool Tls() const { return ctx_ != nullptr; }

private:
    bool process_and_close_socket(socket_t sock) override;

    SSL_CTX* ctx_ = nullptr;
};
