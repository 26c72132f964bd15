// One ranged transfer: libcurl easy handle, response check before the first
// byte is kept, per-connection write buffer, stall detection and state changes.
#include "download/range_connection.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <curl/curl.h>
#include <new>
#include <type_traits>

#include "common/simple_log.h"
#include "net/curl_transfer_options.h"
#include "platform/thread_priority.h"

namespace ns_ZOR {

// OnProgress is registered as CURLOPT_XFERINFOFUNCTION, which libcurl calls with curl_off_t
// arguments; the build stops here wherever that type is not std::int64_t, instead of passing the
// wrong types at run time.
static_assert(std::is_same_v<curl_off_t, std::int64_t>, "the progress callback is declared with std::int64_t");

namespace {

// OnProgress fails a Running connection when the steady-clock stamp lastDataMs_ is more than 10 s
// old; Accept, Resume and Cancel renew the stamp.
constexpr std::int64_t kStallMs = 10000;
// libcurl's receive buffer: each read from the socket takes up to this much.
constexpr long kReceiveBufferBytes = 64 * 1024;
constexpr long kConnectTimeoutSeconds = 10;
// libcurl aborts the transfer once it averages under 1 byte/s for 60 s, a coarser limit than the
// 10 s stall check.
constexpr long kLowSpeedLimit = 1;
constexpr long kLowSpeedSeconds = 60;
constexpr long kMaxRedirects = 30;
constexpr char kUserAgent[] = "Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 6.1; Trident/4.0)";

// Wall-clock seconds only stamp startTime_ and endTime_ for the log; stall timing uses SteadyMs,
// which a clock change cannot move.
std::int64_t NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Characters go through unsigned char because std::tolower on a negative char is undefined.
bool StartsWithNoCase(const std::string& text, const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    if (text.size() < n) {
        return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

std::string Trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Appends to a list without losing it when the append fails.
bool Append(curl_slist*& list, const std::string& line) {
    // curl_slist_append returns null on failure and leaves the old list intact, so list is
    // replaced only on success and FreeHandle can still free every entry.
    curl_slist* grown = curl_slist_append(list, line.c_str());
    if (grown == nullptr) {
        return false;
    }
    list = grown;
    return true;
}

long long LL(std::int64_t value) {
    return static_cast<long long>(value);
}

} // namespace

// Idle, Running and Paused are the other states; ChangeState never moves a connection out of these
// four.
bool IsFinalState(ConnectionState state) {
    return state == ConnectionState::Cancelled || state == ConnectionState::Succeeded ||
           state == ConnectionState::Failed || state == ConnectionState::Exception;
}

std::string UrlHostText(const std::string& url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string::npos) {
        return {};
    }
    const std::size_t start = scheme + 3;
    const std::size_t end = url.find_first_of("/?#", start);
    return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::vector<std::string> ResolveEntries(const std::string& url, const std::string& address) {
    std::string host = UrlHostText(url);
    const std::size_t at = host.rfind('@');
    if (at != std::string::npos) {
        host.erase(0, at + 1);
    }
    std::string name = host;
    std::string port;
    const std::size_t bracket = host.rfind(']');
    const std::size_t colon = host.rfind(':');
    // A colon counts as a port separator only after the last "]", so a bracketed IPv6 literal such
    // as "[::1]" stays whole.
    if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
        name = host.substr(0, colon);
        port = host.substr(colon + 1);
    }
    // No entries means resolve_ stays null and Setup leaves libcurl to resolve the name itself.
    if (address.empty() || name.empty()) {
        return {};
    }
    std::vector<std::string> entries = {name + ":443:" + address, name + ":80:" + address};
    if (!port.empty() && port != "80" && port != "443" && port.find_first_not_of("0123456789") == std::string::npos) {
        entries.push_back(name + ":" + port + ":" + address);
    }
    return entries;
}

namespace {

// Reads the decimal digits at pos into value; false without a digit or on overflow.
bool ReadNumber(const std::string& text, std::size_t& pos, std::int64_t& value) {
    if (pos >= text.size() || !std::isdigit(static_cast<unsigned char>(text[pos]))) {
        return false;
    }
    value = 0;
    for (; pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])); ++pos) {
        // Checked before each step so value * 10 + digit never passes INT64_MAX; on success pos
        // stops at the first non-digit.
        if (value > (INT64_MAX - 9) / 10) {
            return false;
        }
        value = value * 10 + (text[pos] - '0');
    }
    return true;
}

} // namespace

bool ParseContentRange(const std::string& value, std::int64_t& first, std::int64_t& total) {
    const std::string text = Trim(value);
    if (!StartsWithNoCase(text, "bytes ")) {
        return false;
    }
    std::size_t pos = text.find_first_not_of(' ', 6);
    std::int64_t from = 0;
    std::int64_t last = 0;
    if (pos == std::string::npos || !ReadNumber(text, pos, from) || pos >= text.size() || text[pos] != '-') {
        return false;
    }
    ++pos;
    if (!ReadNumber(text, pos, last) || last < from || pos >= text.size() || text[pos] != '/') {
        return false;
    }
    ++pos;
    std::int64_t length = -1;
    // The rest must be exactly "*" or a number that reaches the end of the text.
    if (text.compare(pos, std::string::npos, "*") != 0 && (!ReadNumber(text, pos, length) || pos != text.size())) {
        return false;
    }
    first = from;
    total = length;
    return true;
}

// Cancel lets the progress callback abort a running transfer, Join waits for Run to end, and only
// then is the handle freed; FreeHandle nulls what it frees, so this is harmless after Run already
// did it.
RangeConnection::~RangeConnection() {
    Cancel();
    Join();
    FreeHandle();
}

// Any failure to create the handle or a list frees what was made and leaves the connection Failed
// with kResultDownloadFailed and no handle, which Start then refuses.
bool RangeConnection::Setup(const std::string& url, std::int64_t from, std::int64_t to, const std::string& address,
                            const std::string& tempPath) {
    url_ = url;
    rangeStart_ = from;
    rangeEnd_ = to;
    // requestedEnd_ keeps the end as asked, while rangeEnd_ may later be lowered by ShrinkEnd;
    // CheckResponse judges the response against the request.
    requestedEnd_ = to;
    address_ = address;
    tempPath_ = tempPath;
    host_ = UrlHostText(url);
    easy_ = curl_easy_init();
    Log(3, "[INFO] easy=[%p], init, host=[%s], range(%lld~%lld)", static_cast<void*>(this), address.c_str(), LL(from),
        LL(to));
    bool listsMade = easy_ != nullptr;
    if (listsMade) {
        for (const std::string& entry : ResolveEntries(url, address)) {
            listsMade = listsMade && Append(resolve_, entry);
        }
        std::string range = "Range: bytes=" + std::to_string(from) + "-";
        // From 1000 to 1999 asks "bytes=1000-1999"; an end of 0 or below, or before the start,
        // leaves it open as "bytes=1000-".
        if (to > 0 && to >= from) {
            range += std::to_string(to);
        }
        // Identity encoding keeps body bytes equal to file bytes, so received counts match file
        // offsets; the no-cache lines ask intermediaries not to answer from a stale copy.
        for (const std::string& line : {range, std::string("Accept-Encoding: identity"),
                                        std::string("Cache-Control: no-cache"), std::string("Pragma: no-cache")}) {
            listsMade = listsMade && Append(headers_, line);
        }
    }
    if (!listsMade) {
        Log(1, "[ERROR] easy=[%p], init failed!", static_cast<void*>(this));
        FreeHandle();
        failResult_ = kResultDownloadFailed;
        state_ = ConnectionState::Failed;
        return false;
    }
    // TLS trust, allowed protocols and IPv4 as every exchange has them; a package
    // transfer has no overall time limit, only the connect and low-speed limits.
    ApplyTransferPolicy(easy_);
    curl_easy_setopt(easy_, CURLOPT_TIMEOUT, 0L);
    curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
    // Range is an HTTP/1.1 feature: servers may rightly ignore it in a 1.0 request.
    curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
    if (resolve_ != nullptr) {
        curl_easy_setopt(easy_, CURLOPT_RESOLVE, resolve_);
    }
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy_, CURLOPT_TCP_FASTOPEN, 1L);
    curl_easy_setopt(easy_, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedLimit);
    curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_TIME, kLowSpeedSeconds);
    curl_easy_setopt(easy_, CURLOPT_ACCEPT_ENCODING, "identity");
    curl_easy_setopt(easy_, CURLOPT_USERAGENT, kUserAgent);
    // libcurl must not use signals for its timeouts when transfers run on several threads.
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
    // A redirect loop ends as "too many redirects" instead of running forever.
    curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(easy_, CURLOPT_FILETIME, 1L);
    // Every callback gets this object; the destructor's Join keeps it alive until
    // curl_easy_perform has returned.
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &RangeConnection::OnHeader);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &RangeConnection::OnWrite);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy_, CURLOPT_PRIVATE, this);
    // Without this the transfer-info callback never runs, and with it go cancel, resume and stall
    // detection.
    curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &RangeConnection::OnProgress);
    curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this);
    return true;
}

// The write buffer is the smaller of bufferCapacity and kWriteBatchBytes; totalSize_ is also the
// end of an open range and the size a response must announce.
void RangeConnection::SetTarget(std::int64_t totalSize, std::int64_t bufferCapacity, IFileWriter* writer) {
    totalSize_ = totalSize;
    bufferCapacity_ = bufferCapacity;
    batchBytes_ = std::min(bufferCapacity, kWriteBatchBytes);
    writer_ = writer;
}

bool RangeConnection::Start() {
    ConnectionState expected = ConnectionState::Idle;
    // Only an Idle connection that still has its handle starts.
    if (easy_ == nullptr || !state_.compare_exchange_strong(expected, ConnectionState::Running)) {
        return false;
    }
    startTime_ = NowSeconds();
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error& error) {
        Log(1, "[ERROR] easy=[%p], thread not started! err=[%d].", static_cast<void*>(this), error.code().value());
        failResult_ = kResultThreadError;
        state_ = ConnectionState::Failed;
        return false;
    }
    return true;
}

void RangeConnection::Cancel() {
    ConnectionState current = state_.load();
    // A failed compare_exchange_weak reloads current, so the loop ends once another thread has
    // made the state final; Idle is never cancelled.
    while (current == ConnectionState::Running || current == ConnectionState::Paused) {
        if (state_.compare_exchange_weak(current, ConnectionState::Cancelled)) {
            lastDataMs_ = SteadyMs();
            return;
        }
    }
}

bool RangeConnection::Resume() {
    ConnectionState expected = ConnectionState::Paused;
    if (!state_.compare_exchange_strong(expected, ConnectionState::Running)) {
        return false;
    }
    // Renewing the stamp keeps the time spent paused from counting as a stall.
    lastDataMs_ = SteadyMs();
    // curl_easy_pause belongs to the transfer's own thread: the progress call does it.
    resumeRequested_ = true;
    return true;
}

void RangeConnection::Join() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

std::int64_t RangeConnection::EffectiveEnd() const {
    const std::int64_t end = rangeEnd_.load();
    // A negative end is open: with total 1000 the range ends at byte 999.
    return end < 0 ? totalSize_ - 1 : end;
}

std::int64_t RangeConnection::Remaining() const {
    // Start 100, end 199, 40 received: 199 - 140 + 1 = 60 bytes remain; never below 0.
    return std::max<std::int64_t>(0, EffectiveEnd() - (rangeStart_ + received_.load()) + 1);
}

std::string RangeConnection::EffectiveUrl() const {
    std::lock_guard<std::mutex> guard(urlLock_);
    return effectiveUrl_;
}

void RangeConnection::ShrinkEnd(std::int64_t newEnd) {
    rangeEnd_ = newEnd;
    // Start 100 and new end 149 give length 50; a received count of 70 is cut to 50, so Remaining
    // cannot go negative. The loop retries while the transfer thread moves received_ meanwhile.
    const std::int64_t length = newEnd - rangeStart_ + 1;
    std::int64_t received = received_.load();
    while (received > length && !received_.compare_exchange_weak(received, length)) {
    }
}

std::size_t RangeConnection::OnHeader(char* data, std::size_t size, std::size_t count, void* self) {
    auto* connection = static_cast<RangeConnection*>(self);
    const std::size_t bytes = size * count;
    const std::string line = Trim(std::string(data, bytes));
    // libcurl passes the headers of every response, redirects included; each status line resets
    // the status and Content-Range, so only the final response's values remain when the first body
    // byte is checked.
    if (line.rfind("HTTP/", 0) == 0) {
        // A new response begins (a redirect, an interim answer or the final one).
        const std::size_t space = line.find(' ');
        // "HTTP/1.1 206 Partial Content" gives 206; a status line without a space gives 0, which
        // CheckResponse rejects.
        connection->responseStatus_ = space == std::string::npos ? 0 : std::atoi(line.c_str() + space + 1);
        connection->contentRange_.clear();
    } else if (StartsWithNoCase(line, "content-range:")) {
        connection->contentRange_ = Trim(line.substr(14));
    }
    // Returning less than bytes would make libcurl abort the transfer.
    return bytes;
}

std::size_t RangeConnection::OnWrite(char* data, std::size_t size, std::size_t count, void* self) {
    auto* connection = static_cast<RangeConnection*>(self);
    // The check runs once, on the first body chunk, when every header of the final response has
    // arrived.
    if (!connection->checked_) {
        if (!connection->CheckResponse()) {
            return 0; // nothing of this response reaches the file
        }
        connection->checked_ = true;
    }
    const ConnectionState state = connection->state_.load();
    if (state == ConnectionState::Paused) {
        // libcurl pauses the transfer and hands this same chunk again once it is unpaused.
        return CURL_WRITEFUNC_PAUSE;
    }
    if (state != ConnectionState::Running) {
        return 0; // cancelled or already complete
    }
    return connection->Accept(data, size * count);
}

bool RangeConnection::CheckResponse() {
    const int status = responseStatus_;
    if (status < 200 || status > 299) {
        Log(1, "[ERROR] easy=[%p], http code=[%d], response not written.", static_cast<void*>(this), status);
        Fail(kResultReceiveFailed);
        return false;
    }
    // What the request asked for: a range from an offset, or with an end, must be
    // answered with exactly that range; a request from 0 without an end takes the
    // whole file as 200 or as a range from 0.
    const bool ranged = rangeStart_ > 0 || (requestedEnd_ > 0 && requestedEnd_ >= rangeStart_);
    // The first byte this connection still needs, which a 206 answer must start at.
    const std::int64_t expected = rangeStart_ + received_.load();
    std::int64_t first = -1;
    std::int64_t total = -1;
    // A total other than the package size is another version of the package: its
    // bytes must not be stitched to the ones already written. The same holds for a
    // whole-file answer whose announced length is not the package size.
    curl_off_t length = -1;
    if (status != 206 && curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) {
        length = -1;
    }
    // A 206 of "bytes 500-999/1000" for start 500 and a package of 1000 passes; a 200 to a ranged
    // request fails, as its body would begin at byte 0 and not at the range's start.
    const bool rangeOk = status == 206 ? ParseContentRange(contentRange_, first, total) && first == expected &&
                                             (total < 0 || total == totalSize_)
                                       : !ranged && (length < 0 || length == totalSize_);
    if (!rangeOk) {
        Log(1,
            "[ERROR] easy=[%p], range not honoured! Request: %lld-%lld/%lld, Response: status=[%d], "
            "content-range=[%s], content-length=[%lld].",
            static_cast<void*>(this), LL(expected), LL(requestedEnd_), LL(totalSize_), status, contentRange_.c_str(),
            LL(length));
        // Marks a rejected range apart from a plain status failure, which leaves it unset.
        rangeRejected_ = true;
        Fail(kResultReceiveFailed);
        return false;
    }
    return true;
}

std::size_t RangeConnection::Accept(const char* data, std::size_t size) {
    if (!buffer_) {
        // The buffer is made on the first accepted chunk and freed on every state change, so an
        // ended connection holds none.
        buffer_.reset(new (std::nothrow) char[static_cast<std::size_t>(batchBytes_)]);
        if (!buffer_) {
            Log(1, "[ERROR] easy=[%p], new buf failed! size=[%lld].", static_cast<void*>(this), LL(bufferCapacity_));
            // Nothing of these bytes is kept: the transfer ends here and the range
            // restarts from its first unsaved byte, so no later byte lands in their place.
            Fail(kResultBufferError);
            return 0;
        }
    }
    lastDataMs_ = SteadyMs();
    // Bytes past the range end are dropped: with 100 remaining, a 16384-byte chunk accepts 100,
    // and the short return ends the transfer.
    const auto accepted = static_cast<std::int64_t>(std::min<std::uint64_t>(size, Remaining()));
    if (accepted > 0) {
        // With a batch of 65536 and 60000 buffered, a chunk of 8000 first flushes the 60000 and
        // then starts a new buffer; a chunk of 65536 or more goes straight to the writer after the
        // flush, so file order is kept.
        if (buffered_ + accepted >= batchBytes_) {
            FlushBuffer();
            if (accepted >= batchBytes_) {
                WriteOut(data, accepted);
            } else {
                std::memcpy(buffer_.get(), data, static_cast<std::size_t>(accepted));
                buffered_ = accepted;
            }
        } else {
            std::memcpy(buffer_.get() + buffered_, data, static_cast<std::size_t>(accepted));
            buffered_ += accepted;
        }
        // received_ counts bytes taken, buffered or not; saved_ counts only bytes the writer
        // stored.
        received_ += accepted;
    }
    if (writeFailed_.load()) {
        Fail(kResultFileOperationFailed);
        return 0; // ends the transfer; the range restarts from its first unsaved byte
    }
    // The range is complete: bytes beyond it are refused, which ends the transfer
    // with a write error that is no failure of this connection.
    if (Remaining() == 0) {
        ChangeState(ConnectionState::Succeeded);
    }
    return static_cast<std::size_t>(accepted);
}

void RangeConnection::WriteOut(const char* data, std::int64_t size) {
    // After a failed write nothing more is written: the next buffer would land
    // where the failed one belonged.
    if (size <= 0 || writer_ == nullptr || writeFailed_.load()) {
        return;
    }
    // Writes go in sequence from rangeStart_, each at the first unsaved byte; a short write counts
    // as a failure.
    if (writer_->Write(rangeStart_ + saved_.load(), size, data) == size) {
        saved_ += size;
    } else {
        writeFailed_ = true;
    }
}

void RangeConnection::FlushBuffer() {
    if (buffer_ && buffered_ > 0) {
        WriteOut(buffer_.get(), buffered_);
    }
    // buffered_ is cleared even when WriteOut skipped or failed the write.
    buffered_ = 0;
}

int RangeConnection::OnProgress(void* self, std::int64_t, std::int64_t, std::int64_t, std::int64_t) {
    auto* connection = static_cast<RangeConnection*>(self);
    const ConnectionState state = connection->state_.load();
    // A nonzero return makes libcurl abort the transfer; any state other than Running or Cancelled
    // returns 0 and does nothing more.
    if (state == ConnectionState::Cancelled) {
        return 1;
    }
    if (state != ConnectionState::Running) {
        return 0;
    }
    if (connection->resumeRequested_.exchange(false)) {
        curl_easy_pause(connection->easy_, CURLPAUSE_CONT);
    }
    // A range already filled past its end counts as done and ends the transfer.
    if (connection->rangeStart_ + connection->received_.load() > connection->EffectiveEnd()) {
        connection->ChangeState(ConnectionState::Succeeded);
        return 1;
    }
    const std::int64_t last = connection->lastDataMs_.load();
    if (last != 0 && SteadyMs() - last > kStallMs) {
        Log(1, "[ERROR] easy=[%p], no data for more than %lld s.", self, LL(kStallMs / 1000));
        connection->Fail(kResultTimeout);
        return 1;
    }
    return 0;
}

void RangeConnection::Fail(int result) {
    int none = 0;
    // Only the first failure result sticks: the exchange succeeds only while failResult_ is still
    // 0.
    failResult_.compare_exchange_strong(none, result);
    ChangeState(ConnectionState::Failed);
}

void RangeConnection::ChangeState(ConnectionState state) {
    // Buffered bytes are written before the state changes, so saved_ already holds them when the
    // new state is stored.
    FlushBuffer();
    buffer_.reset();
    if (state == ConnectionState::Succeeded && writeFailed_.load()) {
        // Received is not saved: the range is not in the file.
        int none = 0;
        failResult_.compare_exchange_strong(none, kResultFileOperationFailed);
        state = ConnectionState::Failed;
    }
    ConnectionState current = state_.load();
    do {
        // Returning here leaves endTime_, speed_ and the log untouched, so only the first final
        // state records them.
        if (current == state || IsFinalState(current)) {
            return; // a final state stays
        }
    } while (!state_.compare_exchange_weak(current, state));
    endTime_ = NowSeconds();
    curl_off_t speed = 0;
    if (easy_ != nullptr) {
        curl_easy_getinfo(easy_, CURLINFO_SPEED_DOWNLOAD_T, &speed);
    }
    speed_ = static_cast<double>(speed);
    LogState(state);
}

void RangeConnection::LogState(ConnectionState state) {
    int level = 3;
    const char* tag = "[INFO]";
    const char* word = nullptr;
    switch (state) {
    case ConnectionState::Succeeded:
        word = "success.";
        break;
    case ConnectionState::Failed:
        level = 1;
        tag = "[ERROR]";
        word = "failed!";
        break;
    case ConnectionState::Exception:
        level = 2;
        tag = "[WARN]";
        word = "exception!";
        break;
    case ConnectionState::Cancelled:
        level = 2;
        tag = "[WARN]";
        word = "cancel,";
        break;
    default:
        return;
    }
    Log(level,
        "%s easy=[%p], %s range(%lld~%lld), downloaded=[%lld], undownloaded=[%lld], saved=[%lld], speed=[%.0f B/s].",
        tag, static_cast<void*>(this), word, LL(rangeStart_), LL(EffectiveEnd()), LL(received_.load()), LL(Remaining()),
        LL(saved_.load()), speed_);
}

void RangeConnection::Run() {
    // Runs on the connection's own thread; curl_easy_perform blocks until the transfer ends or a
    // callback aborts it.
    LowerCurrentThreadPriority(prioritySteps_);
    const CURLcode code = curl_easy_perform(easy_);
    curlResult_ = static_cast<int>(code);
    // Aborts caused by this object's own callbacks find the state already final, so only errors
    // met while still Running are logged and turned into a failure here.
    if (code != CURLE_OK && state_.load() == ConnectionState::Running) {
        Log(1, "[ERROR] easy=[%p], curl_easy_perform failed! err=[%d][%s].", static_cast<void*>(this),
            static_cast<int>(code), curl_easy_strerror(code));
        ChangeState(ConnectionState::Failed);
    }
    long status = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    httpStatus_ = static_cast<int>(status);
    if (state_.load() == ConnectionState::Running) {
        // Status 0 means no HTTP status was received; a 2xx or 0 end that left bytes of the range
        // unreceived still fails.
        const bool fine = status == 0 || (status >= 200 && status <= 299);
        if (fine && Remaining() == 0) {
            ChangeState(ConnectionState::Succeeded);
        } else if (fine) {
            Log(2, "[WARN] easy=[%p], there is some abnormality.", static_cast<void*>(this));
            ChangeState(ConnectionState::Failed);
        } else {
            Log(2, "[WARN] easy=[%p], http code=[%d].", static_cast<void*>(this), static_cast<int>(status));
            ChangeState(ConnectionState::Failed);
        }
    }
    // A cancel came from another thread: what is buffered is still written, so the
    // resume trailer can start after it.
    if (buffer_) {
        FlushBuffer();
        buffer_.reset();
    }
    // Cancel changes the state without ChangeState, so the end time, speed and log line of a
    // cancel are recorded here.
    if (state_.load() == ConnectionState::Cancelled) {
        endTime_ = NowSeconds();
        curl_off_t speed = 0;
        curl_easy_getinfo(easy_, CURLINFO_SPEED_DOWNLOAD_T, &speed);
        speed_ = static_cast<double>(speed);
        LogState(ConnectionState::Cancelled);
    }
    const std::int64_t start = startTime_.load();
    const std::int64_t end = endTime_.load();
    char* ip = nullptr;
    curl_easy_getinfo(easy_, CURLINFO_PRIMARY_IP, &ip);
    Log(3,
        "[INFO] easy=[%p], status=[%d], ip=[%s], tEnd(%lld)-tStart(%lld)=[%lld], range(%lld~%lld), "
        "downloaded=[%lld], undownloaded=[%lld], saved=[%lld].",
        static_cast<void*>(this), static_cast<int>(state_.load()), ip != nullptr ? ip : address_.c_str(), LL(end),
        LL(start), LL(end - start), LL(rangeStart_), LL(EffectiveEnd()), LL(received_.load()), LL(Remaining()),
        LL(saved_.load()));
    long verify = 0;
    if (curl_easy_getinfo(easy_, CURLINFO_SSL_VERIFYRESULT, &verify) == CURLE_OK && verify != 0) {
        Log(2, "[WARN] easy=[%p], ssl verify result=[%d].", static_cast<void*>(this), static_cast<int>(verify));
    }
    char* effective = nullptr;
    // The address after redirects is kept only when it differs, under urlLock_ because
    // EffectiveUrl reads it from other threads.
    if (curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective != nullptr &&
        url_ != effective) {
        Log(3, "[INFO] easy=[%p], effective url=[%s].", static_cast<void*>(this), effective);
        std::lock_guard<std::mutex> guard(urlLock_);
        effectiveUrl_ = effective;
    }
    FreeHandle();
    // endNotifier_ runs last, on the transfer thread, after the handle is freed.
    if (endNotifier_) {
        endNotifier_();
    }
}

void RangeConnection::FreeHandle() {
    // The handle goes before the lists because libcurl keeps pointers to the header and resolve
    // lists; curl_slist_free_all on null does nothing, and nulling each member makes a second call
    // harmless.
    if (easy_ != nullptr) {
        curl_easy_cleanup(easy_);
        easy_ = nullptr;
    }
    curl_slist_free_all(resolve_);
    resolve_ = nullptr;
    curl_slist_free_all(headers_);
    headers_ = nullptr;
}

} // namespace ns_ZOR
