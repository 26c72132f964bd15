// One ranged HTTP transfer of a package on its own thread: checks the response
// before a byte is kept, buffers what arrives and writes it to the task's file.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "download/download_types.h"

struct curl_slist;
typedef void CURL;

namespace ns_ZOR {

enum class ConnectionState : std::int32_t {
    Idle = -1,
    Running = 1,
    Paused = 2,
    Cancelled = 3,
    Succeeded = 4,
    Failed = 5,
    Exception = 6,
};

// Received bytes are gathered into batches of this size (or the connection's
// buffer capacity, when smaller) before they are written. A batch that stays in
// the processor's cache between the copy into it and the write out of it costs a
// fraction of a multi-megabyte one, whose write reads it back from main memory;
// on a free loopback link, 5 MiB batches took about twice the CPU time of 128 KiB
// ones for the same package.
inline constexpr std::int64_t kWriteBatchBytes = 128 * 1024;

// Cancelled, Succeeded, Failed and Exception: the transfer is over.
bool IsFinalState(ConnectionState state);

// CURLOPT_RESOLVE entries pinning the URL's host to address for ports 443 and 80
// and, when the URL names another port, for that port too (a server on an
// unusual port would otherwise be reached through the system resolver).
// Empty when the address or the host is empty.
std::vector<std::string> ResolveEntries(const std::string& url, const std::string& address);

// The URL's text between "://" and the next "/", "?" or "#" (the port included).
std::string UrlHostText(const std::string& url);

// The first byte offset and the complete length of a Content-Range value
// "bytes FIRST-LAST/TOTAL"; total is -1 when the server gives "*".
bool ParseContentRange(const std::string& value, std::int64_t& first, std::int64_t& total);

class RangeConnection {
public:
    RangeConnection() = default;
    // Cancels the transfer, waits for its thread and frees the handle.
    ~RangeConnection();
    RangeConnection(const RangeConnection&) = delete;
    RangeConnection& operator=(const RangeConnection&) = delete;

    // Creates the easy handle for bytes from..to (to < 0: up to the end of the
    // file), pinned to address when it is not empty. False when no handle could
    // be made; the connection is then retired as Failed.
    bool Setup(const std::string& url, std::int64_t from, std::int64_t to, const std::string& address,
               const std::string& tempPath);
    // Where the bytes go: the package size (for an open range end), the write
    // buffer's capacity (the most it batches; batches are smaller than a full
    // buffer) and the writer at offset range start.
    void SetTarget(std::int64_t totalSize, std::int64_t bufferCapacity, IFileWriter* writer);
    // Called on the transfer thread when the transfer is over and every field the
    // monitor reads is final (the monitor waits on it instead of a whole pass).
    void SetEndNotifier(std::function<void()> notifier) { endNotifier_ = std::move(notifier); }
    // How many nice steps the transfer thread takes below its task's threads: a
    // range far from the start of the package can wait while the processor is
    // short, so the package arrives front first and its digest follows it.
    void SetPrioritySteps(int steps) { prioritySteps_ = steps; }
    // Idle → Running and the transfer thread starts. False from any other state,
    // or when the thread cannot be started (the connection is then Failed).
    bool Start();
    // Running or Paused → Cancelled; the transfer stops at its next progress call.
    void Cancel();
    // Paused → Running; the transfer continues from its own thread.
    bool Resume();
    // Waits for the transfer thread (no-op when it never started).
    void Join();

    ConnectionState State() const { return state_.load(); }
    std::int64_t RangeStart() const { return rangeStart_; }
    std::int64_t RangeEnd() const { return rangeEnd_.load(); }
    // The range end, or total size − 1 for an open end.
    std::int64_t EffectiveEnd() const;
    std::int64_t Received() const { return received_.load(); }
    std::int64_t Saved() const { return saved_.load(); }
    // Bytes of the range not received yet, never below 0.
    std::int64_t Remaining() const;
    const std::string& Address() const { return address_; }
    int CurlResult() const { return curlResult_.load(); }
    int HttpStatus() const { return httpStatus_.load(); }
    // The download result that describes why the connection failed by itself
    // (a stall, a refused response); 0 when it did not.
    int FailResult() const { return failResult_.load(); }
    // The server answered a ranged request with the whole file or another range.
    bool RangeRejected() const { return rangeRejected_.load(); }
    // A write of received bytes to the package failed: the range is missing from
    // the first unsaved byte on, and nothing after that write was written.
    bool WriteFailed() const { return writeFailed_.load(); }
    std::string EffectiveUrl() const;

    // Lowers the range end for a split; received is capped at the new length.
    void ShrinkEnd(std::int64_t newEnd);

    // Monitor bookkeeping (download thread only).
    bool handled = false;
    // Its remainder belongs to another connection (restarted, or a split that
    // never started); guarded by the task's connections mutex.
    bool superseded = false;

private:
    static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t OnWrite(char* data, std::size_t size, std::size_t count, void* self);
    static int OnProgress(void* self, std::int64_t, std::int64_t, std::int64_t, std::int64_t);

    void Run();
    bool CheckResponse();
    std::size_t Accept(const char* data, std::size_t size);
    void WriteOut(const char* data, std::int64_t size);
    void FlushBuffer();
    // Flushes the buffer, then moves a non-final state to state and logs the change.
    void ChangeState(ConnectionState state);
    void LogState(ConnectionState state);
    void Fail(int result);
    void FreeHandle();

    CURL* easy_ = nullptr;
    curl_slist* resolve_ = nullptr;
    curl_slist* headers_ = nullptr;
    std::int64_t rangeStart_ = 0;
    std::atomic<std::int64_t> rangeEnd_{-1};
    std::int64_t requestedEnd_ = -1; // the end as sent in the Range header
    std::atomic<std::int64_t> received_{0};
    std::atomic<std::int64_t> saved_{0};
    std::atomic<std::int64_t> lastDataMs_{0}; // steady clock; 0 before the first byte
    std::string url_;
    std::string host_;
    std::string address_;
    std::string tempPath_;
    std::atomic<ConnectionState> state_{ConnectionState::Idle};
    std::unique_ptr<char[]> buffer_;
    std::int64_t buffered_ = 0;
    std::atomic<std::int64_t> startTime_{0};
    std::atomic<std::int64_t> endTime_{0};
    double speed_ = 0;
    std::int64_t totalSize_ = 0;
    std::atomic<int> curlResult_{0};
    std::atomic<int> httpStatus_{0};
    std::atomic<int> failResult_{0};
    std::atomic<bool> rangeRejected_{false};
    std::atomic<bool> writeFailed_{false};
    std::atomic<bool> resumeRequested_{false};
    std::thread thread_;
    std::int64_t bufferCapacity_ = 5242880;
    std::int64_t batchBytes_ = 5242880; // what the buffer holds: the capacity or the write batch, if smaller
    IFileWriter* writer_ = nullptr;
    std::function<void()> endNotifier_;
    int prioritySteps_ = 0;

    // The final response as the header callback saw it (connection thread only).
    int responseStatus_ = 0;
    std::string contentRange_;
    bool checked_ = false;

    mutable std::mutex urlLock_;
    std::string effectiveUrl_;
};

} // namespace ns_ZOR
