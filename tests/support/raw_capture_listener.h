// A loopback HTTP listener that keeps the raw bytes of every request and answers
// each with a canned body: it shows what a full server hides, the header lines
// exactly as they were sent and in their order.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct RawRequest {
    std::string requestLine;              // "POST /path HTTP/1.0"
    std::vector<std::string> headerLines; // in the order received, without line ends
    std::string body;
    std::string raw; // every byte received
};

class CRawCaptureListener {
public:
    // Answers every request with 200 and answer (a JSON text) unless SetAnswer names another.
    explicit CRawCaptureListener(std::string answer = R"({"code":0,"data":{"access_token":"raw-token"}})");
    ~CRawCaptureListener();
    CRawCaptureListener(const CRawCaptureListener&) = delete;
    CRawCaptureListener& operator=(const CRawCaptureListener&) = delete;

    // "http://127.0.0.1:PORT"
    std::string Base() const;
    // The answer for requests whose path (query excluded) is path.
    void SetAnswer(const std::string& path, const std::string& answer);
    std::vector<RawRequest> Requests() const;
    // Reads requests slowly from now on: a small receive buffer and a pause of ms
    // after each block, so that a sender spends a while on one request.
    void SetReadDelay(int ms);

    // The request's header lines without those named in skip (compared without
    // regard to case), in order.
    static std::vector<std::string> HeadersWithout(const RawRequest& request, const std::vector<std::string>& skip);
    // The path of the request line, query excluded.
    static std::string PathOf(const RawRequest& request);

private:
    void Serve();
    void HandleConnection(int fd);

    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> readDelayMs_{0};
    std::thread thread_;
    mutable std::mutex lock_;
    std::string defaultAnswer_;
    std::map<std::string, std::string> answers_;
    std::vector<RawRequest> requests_;
};
