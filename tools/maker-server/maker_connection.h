// One accepted connection of the maker server as a stream for the HTTP library:
// plain or TLS, with the raw request head kept (header order and spelling as
// sent) and a way to drop the connection without answering.
#pragma once

#include <httplib.h>
#include <openssl/ssl.h>
#include <string>

class CMakerConnection : public httplib::Stream {
public:
    CMakerConnection(int fd, SSL* ssl, int readTimeoutMs, int writeTimeoutMs);
    ~CMakerConnection() override = default;

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return fd_; }

    // Waits until the next request's first bytes are there, giving up after
    // timeoutMs or as soon as stop() says so; checked every 50 ms.
    template <typename Stop> bool WaitForRequest(int timeoutMs, Stop stop) {
        for (int waited = 0; waited < timeoutMs; waited += kPollSliceMs) {
            if (stop() || aborted_) {
                return false;
            }
            const int ready = Ready(kPollSliceMs);
            if (ready != 0) {
                return ready > 0;
            }
        }
        return false;
    }

    // Starts recording the head of the next request.
    void BeginRequest();
    // The bytes of the current request's head, request line to the empty line.
    const std::string& RequestHead() const { return head_; }

    // Closes both directions at once: the peer gets no further byte, and every
    // later read or write of this stream fails.
    void Abort();
    bool Aborted() const { return aborted_; }

    // The connection a request handler runs on (set by the server around each request).
    static CMakerConnection* Current();
    static void SetCurrent(CMakerConnection* connection);

private:
    static constexpr int kPollSliceMs = 50;
    static constexpr std::size_t kMaxHead = 64 * 1024;

    // 1 when bytes can be read within ms (buffered ones included), 0 when none
    // came, -1 on an error or a closed peer.
    int Ready(int ms) const;
    bool Fill();

    int fd_;
    SSL* ssl_;
    int readTimeoutMs_;
    int writeTimeoutMs_;
    bool aborted_ = false;
    char buffer_[16 * 1024];
    std::size_t bufferStart_ = 0;
    std::size_t bufferEnd_ = 0;
    std::string head_;
    bool headDone_ = false;
};
