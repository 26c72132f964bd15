// Download tasks end to end against in-process servers: clean ranged downloads,
// every server fault the engine must survive (drops, ignored ranges, 416, shifted
// ranges, error pages, stalls, redirects, TLS), attempts and back-off, disk errors,
// resume after cancel and after SIGKILL, and the task's planning helpers.
#include "download/multi_downloader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <httplib.h>
#include <map>
#include <set>
#include <thread>

#include "common/md5.h"
#include "download/cache_file.h"
#include "download/host_table.h"
#include "net/curl_global.h"
#include "platform/child_process.h"
#include "platform/download_support.h"
#include "tests/support/log_tail.h"
#include "tests/support/multi_address_server.h"
#include "tests/support/sandbox.h"
#include "tests/support/test_certificates.h"
#include "tests/support/test_http_server.h"

namespace {

using ns_ZOR::CMultiDownloader;
using ns_ZOR::DownloadEvent;
using Ranges = std::vector<std::pair<std::int64_t, std::int64_t>>;

// The task id handed to every Start; the clean-download test checks that each event carries it.
constexpr int kTaskId = 7;
// Two minutes, the longest any test waits for a task or child process to finish.
constexpr int kWaitMs = 120000;
// SIZE_MAX, so an Answer's dropAfter and holdAt never trigger: body offsets stay below it, and
// std::min with it leaves the chunk end unchanged.
constexpr std::size_t kNever = static_cast<std::size_t>(-1);

// A package of size pseudo-random bytes from a xorshift32 generator (shifts 13, 17, 5), one byte
// per step from the low eight bits. The same size and seed always give the same bytes, so the test
// can compare files and digests; another seed (99, 77 + round) gives another package of that size.
std::string MakeBody(std::size_t size, std::uint32_t seed = 2463534242u) {
    std::string body(size, '\0');
    std::uint32_t x = seed;
    for (char& c : body) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x & 0xFF);
    }
    return body;
}

// The digest in the form the task reports in kEventFileMd5; the clean-download test compares the
// two directly.
std::string UpperMd5(const std::string& body) {
    std::string md5 = Md5OfBuffer(body.data(), body.size());
    std::transform(md5.begin(), md5.end(), md5.begin(), [](unsigned char c) { return std::toupper(c); });
    return md5;
}

// "bytes=a-b" or "bytes=a-" of a GET, as an inclusive byte range of a total-byte package.
bool RangeOf(const std::string& header, std::int64_t total, std::pair<std::int64_t, std::int64_t>& range) {
    // Both ends are read as long long and clamped to the package. With total 100, "bytes=90-200"
    // gives {90, 99} and "bytes=90-" gives {90, 99}.
    long long first = 0;
    long long last = 0;
    // Only a closed range fills both fields; "bytes=a-" makes this call return 1 and falls through
    // to the open form below.
    if (std::sscanf(header.c_str(), "bytes=%lld-%lld", &first, &last) == 2) {
        range = {first, std::min<std::int64_t>(last, total - 1)};
        return true;
    }
    // A header without "bytes=" (such as an empty one for a plain GET) matches neither form and is
    // not counted as a range.
    if (std::sscanf(header.c_str(), "bytes=%lld-", &first) == 1) {
        range = {first, total - 1};
        return true;
    }
    return false;
}

// Sorted ranges with overlapping and adjacent ones joined.
Ranges Merge(Ranges ranges) {
    std::sort(ranges.begin(), ranges.end());
    Ranges merged;
    for (const auto& range : ranges) {
        if (!merged.empty() && range.first <= merged.back().second + 1) {
            merged.back().second = std::max(merged.back().second, range.second);
        } else {
            merged.push_back(range);
        }
    }
    return merged;
}

// For the from-to maps that ReadResumeTrailer fills, keyed by first byte.
Ranges Merge(const std::map<std::int64_t, std::int64_t>& ranges) {
    return Merge(Ranges(ranges.begin(), ranges.end()));
}

// True when every byte of [first, last] lies in one of the (merged) ranges.
bool Covered(const Ranges& merged, std::int64_t first, std::int64_t last) {
    // A span counts only if one range holds it whole, so callers pass merged ranges; unmerged
    // {0,4},{5,9} would report 3-6 as not covered.
    for (const auto& [from, to] : merged) {
        if (from <= first && last <= to) {
            return true;
        }
    }
    // An empty span (first > last) is covered by anything, including no ranges.
    return first > last;
}

// The bytes of [0, total) outside the ranges.
Ranges Complement(const Ranges& ranges, std::int64_t total) {
    // next is the first byte not yet accounted for. With total 10 and ranges {{2,3},{6,9}}, the
    // gaps are {0,1} and {4,5}; next ends at 10, so no tail is added. No ranges give {{0,
    // total-1}}, and total 0 gives nothing.
    Ranges outside;
    std::int64_t next = 0;
    for (const auto& [from, to] : Merge(ranges)) {
        if (from > next) {
            outside.emplace_back(next, from - 1);
        }
        // std::max keeps next from moving back when a merged range ends before it.
        next = std::max(next, to + 1);
    }
    if (next < total) {
        outside.emplace_back(next, total - 1);
    }
    return outside;
}

// The real package file with a script around it: chosen data writes fail with EIO,
// chosen flushes fail as a lost writeback does (the bytes not yet durable are zeroed
// in the file, and the kernel's next flush succeeds), every trailer is checked
// against the bytes made durable before it (a trailer may leave out only bytes that
// a flush has already covered), a data flush may be held, and the file must not be
// closed while a flush (a checkpoint's) still runs.
class CScriptedPackageFile : public IPackageFile {
public:
    // The script and the record shared by every file the factory makes and by the test; it is held
    // by shared_ptr, so it outlives the task and its files. Every field is read and written under
    // lock, except the hold callback, which runs outside it.
    struct Shared {
        std::mutex lock;
        // The package size. Writes starting at or past it are taken as the trailer.
        std::int64_t total = 0;
        std::function<bool(std::int64_t offset, std::int64_t size)> failWrite; // under lock
        // Package bytes written successfully, as inclusive ranges, merged after every write.
        Ranges written;
        // The part of written covered by the last successful flush; a lost writeback keeps only
        // these bytes.
        Ranges durable;
        // Counts writes refused by failWrite. The tests' failWrite lambdas read it so that only
        // the first matching write fails.
        int failedWrites = 0;
        int failDataFlushes = 0; // this many data flushes (fdatasync) fail from now on
        int failFlushes = 0;     // this many full flushes (fsync) fail from now on
        // Scripted flush failures of either kind, each of which ran LoseUnflushed.
        int failedFlushes = 0;
        // FlushData calls that have ended, failed or not. A test compares it with trailers to see
        // that each trailer followed a data flush.
        int dataFlushes = 0;
        // Trailer writes checked by CheckTrailer.
        int trailers = 0;
        int closes = 0;
        // FlushData calls between their two locked sections; Close records a violation while it is
        // non-zero.
        int flushesRunning = 0;
        std::function<void()> holdDataFlush; // runs (without lock) as every data flush begins
        // Broken rules found by CheckTrailer and Close. The tests report each one as a failure.
        std::vector<std::string> violations;

        // Every byte of the package has been written.
        bool AllWritten() {
            // written is re-merged on every write, so a complete package is exactly the single
            // range {0, total-1}. This takes lock, so it must not be called with lock held;
            // holdDataFlush runs outside it and may call this.
            std::lock_guard<std::mutex> guard(lock);
            return written == Ranges{{0, total - 1}};
        }
    };

    // Each file made for a task shares one Shared, so scripts and counts span all the files the
    // task opens.
    explicit CScriptedPackageFile(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

    // Open, IsOpen and SetEnd go straight to the real file without any scripting.
    bool Open(const std::string& path, int& error) override { return file_.Open(path, error); }
    bool IsOpen() const override { return file_.IsOpen(); }
    // The whole write runs under lock, so written and durable never change halfway through a
    // flush's bookkeeping.
    bool WriteAt(std::int64_t offset, const void* data, std::int64_t size, bool setEnd, int& error) override {
        std::lock_guard<std::mutex> guard(shared_->lock);
        // A write at or past the package end is the trailer. It is checked against what is durable
        // now, then written, and never scripted to fail or recorded in written.
        if (offset >= shared_->total) {
            CheckTrailer(static_cast<const unsigned char*>(data), size);
            return file_.WriteAt(offset, data, size, setEnd, error);
        }
        // Only package bytes can be made to fail. A hit reports EIO without touching the file, so
        // those bytes keep whatever they held before.
        if (shared_->failWrite && shared_->failWrite(offset, size)) {
            ++shared_->failedWrites;
            error = EIO;
            return false;
        }
        // A real failure returns the real error and records nothing.
        if (!file_.WriteAt(offset, data, size, setEnd, error)) {
            return false;
        }
        // Recorded as an inclusive range: a write of 65536 bytes at offset 0 adds {0, 65535}.
        shared_->written.emplace_back(offset, offset + size - 1);
        shared_->written = Merge(shared_->written);
        return true;
    }
    bool SetEnd(std::int64_t size, int& error) override { return file_.SetEnd(size, error); }
    // A full flush. A scripted failure uses up one of failFlushes and loses every byte not yet
    // durable, as a failed writeback would.
    bool Flush(int& error) override {
        std::lock_guard<std::mutex> guard(shared_->lock);
        if (shared_->failFlushes > 0) {
            --shared_->failFlushes;
            LoseUnflushed(error);
            return false;
        }
        // After the real flush, durable takes all of written, since the whole call holds the lock
        // and nothing can be written in between.
        const bool ok = file_.Flush(error);
        shared_->durable = shared_->written;
        return ok;
    }
    // A data flush that can be held, made to fail, or watched by Close. The lock is dropped around
    // the hold and the real flush, so writers and Close can run meanwhile, as they do during a
    // real fdatasync.
    bool FlushData(int& error) override {
        Ranges before;
        std::function<void()> hold;
        bool fail = false;
        {
            std::lock_guard<std::mutex> guard(shared_->lock);
            // Only the bytes written before the flush began can be called durable; bytes written
            // during the hold are not known to be covered by it.
            before = shared_->written;
            ++shared_->flushesRunning;
            hold = shared_->holdDataFlush;
            fail = shared_->failDataFlushes > 0;
            // A scripted failure uses up one count; once failDataFlushes reaches 0, later data
            // flushes run for real.
            shared_->failDataFlushes -= fail ? 1 : 0;
        }
        // Runs without the lock, so the hook may itself take lock (through AllWritten or its own
        // guard) and may wait for the task to write or close.
        if (hold) {
            hold();
        }
        // A scripted failure skips the real flush entirely.
        const bool ok = fail ? false : file_.FlushData(error);
        std::lock_guard<std::mutex> guard(shared_->lock);
        --shared_->flushesRunning;
        ++shared_->dataFlushes;
        if (fail) {
            LoseUnflushed(error);
            return false;
        }
        // A real failure leaves durable as it was.
        if (ok) {
            shared_->durable = before;
        }
        return ok;
    }
    // Checks that no data flush, such as a checkpoint's running on another thread, is still in
    // progress when the task closes the file.
    bool Close() override {
        std::lock_guard<std::mutex> guard(shared_->lock);
        // A close while a flush is running is recorded, not refused; the file is still closed.
        if (shared_->flushesRunning > 0) {
            shared_->violations.push_back("the file was closed while a data flush was still running");
        }
        ++shared_->closes;
        return file_.Close();
    }

private:
    // A failed writeback under the held lock: every package byte not yet durable is
    // gone from the file (zeroed here), and only the durable ones count as written.
    void LoseUnflushed(int& error) {
        // Called with lock held, from Flush or FlushData.
        ++shared_->failedFlushes;
        // The lost bytes are zeroed in 64 KiB pieces. For a gap {0, 100000}, this writes 65536
        // bytes at 0 and then 100000 - 65536 + 1 = 34465 bytes at 65536.
        const std::string zeros(64 * 1024, '\0');
        for (const auto& [from, to] : Complement(shared_->durable, shared_->total)) {
            // Errors while zeroing are ignored: the point is only that the lost bytes no longer
            // hold the server's data.
            for (std::int64_t at = from; at <= to; at += static_cast<std::int64_t>(zeros.size())) {
                const std::int64_t n = std::min<std::int64_t>(static_cast<std::int64_t>(zeros.size()), to - at + 1);
                int ignored = 0;
                file_.WriteAt(at, zeros.data(), n, false, ignored);
            }
        }
        // written shrinks back to durable, so AllWritten stays false until the task writes the
        // lost bytes again.
        shared_->written = shared_->durable;
        error = EIO;
    }

    void CheckTrailer(const unsigned char* bytes, std::int64_t size) {
        // The trailer is read as 16-byte pairs of int64 (from, to), copied in host byte order. A
        // pair is read only while more bytes follow it, so the bytes after the last pair are not
        // taken as a range.
        ++shared_->trailers;
        Ranges listed;
        for (std::int64_t k = 0; k + 16 < size; k += 16) {
            std::int64_t from = 0;
            std::int64_t to = 0;
            std::memcpy(&from, bytes + k, 8);
            std::memcpy(&to, bytes + k + 8, 8);
            listed.emplace_back(from, to);
        }
        // Each package byte the trailer does not list as missing must already be durable. durable
        // is a copy of the merged written, so Covered can test each gap against it.
        for (const auto& [from, to] : Complement(listed, shared_->total)) {
            if (!Covered(shared_->durable, from, to)) {
                shared_->violations.push_back("trailer leaves out " + std::to_string(from) + "-" + std::to_string(to) +
                                              ", not durable");
            }
        }
    }

    // The script and record, shared with the test and with the task's other files.
    std::shared_ptr<Shared> shared_;
    // The real package file that does all the I/O.
    CPackageFile file_;
};

// The bytes covered by the ranged GETs of path.
Ranges RequestedUnion(const std::vector<TestRequest>& requests, const std::string& path, std::int64_t total) {
    // GETs of other paths are left out. Merging makes a re-fetched or overlapping range count
    // once, so the result can be compared directly with the expected missing ranges.
    Ranges ranges;
    for (const TestRequest& request : requests) {
        std::pair<std::int64_t, std::int64_t> range;
        // "bytes=0-" counts as the whole package; a GET without a Range header counts for nothing.
        if (request.method == "GET" && request.path == path && RangeOf(request.range, total, range)) {
            ranges.push_back(range);
        }
    }
    return Merge(ranges);
}

// The Range headers of the ranged GETs, in arrival order (the host probe's plain GETs are left out).
std::vector<std::string> GetRanges(const std::vector<TestRequest>& requests) {
    std::vector<std::string> ranges;
    for (const TestRequest& request : requests) {
        if (request.method == "GET" && !request.range.empty()) {
            ranges.push_back(request.range);
        }
    }
    return ranges;
}

// ---- a package served by a handler, so each test scripts what every GET gets ----

struct ByteSlice {
    // An inclusive byte range of the body. ranged is false for a GET without a Range header, which
    // gets a 200 with the whole body.
    std::size_t first = 0;
    std::size_t last = 0;
    // Set only when a Range header was parsed; it decides between 206 with Content-Range and 200.
    bool ranged = false;
};

// What one GET gets.
struct Answer {
    int status = 0;                 // non-zero: this status with an error page
    std::size_t dropAfter = kNever; // close the connection after this many body bytes
    std::size_t holdAt = kNever;    // before this body offset, wait until release() (or the test ends)
    // Polled every 10 ms while the response is held. When it is empty, the hold lasts until the
    // server stops or 30 seconds pass.
    std::function<bool()> release;
    int blockDelayMs = 0;       // pause before every 16 KiB block ...
    std::function<bool()> fast; // ... unless this says otherwise
};

// Serves one body for HEAD and GET, answering ranges itself. Each GET with a satisfiable Range (or
// none) gets a number counting up from 0 and goes to the script, whose Answer can give an error
// page, drop the connection, hold the body at an offset, or trickle it.
class CPackageServer {
public:
    using Script = std::function<Answer(const ByteSlice& slice, int getNumber)>;

    // served, when given, counts the body bytes sent to all clients.
    explicit CPackageServer(std::string body, Script script = {},
                            std::shared_ptr<std::atomic<std::int64_t>> served = {})
        : state_(std::make_shared<State>()) {
        state_->body = std::move(body);
        state_->script = std::move(script);
        state_->served = served ? std::move(served) : std::make_shared<std::atomic<std::int64_t>>(0);
    }
    // Setting stop makes the content providers still running in server threads return false and
    // end their waits. state_ is shared with every handler copy, so it outlives this object.
    ~CPackageServer() { state_->stop = true; }
    CPackageServer(const CPackageServer&) = delete;
    CPackageServer& operator=(const CPackageServer&) = delete;

    const std::string& Body() const { return state_->body; }
    // The handler captures the shared state, not this, so the body, script and counters stay alive
    // as long as any copy of the handler does.
    std::function<void(const httplib::Request&, httplib::Response&)> Handler() const {
        std::shared_ptr<State> state = state_;
        return
            [state](const httplib::Request& request, httplib::Response& response) { Serve(state, request, response); };
    }

private:
    struct State {
        std::string body;
        Script script;
        // Set by the destructor and checked by WaitUntil and each content-provider call, so held
        // or slow responses end with the server.
        std::atomic<bool> stop{false};
        // Counts the GETs that reached the script; the script sees each count before the
        // increment, so the first is 0.
        std::atomic<int> gets{0};
        std::shared_ptr<std::atomic<std::int64_t>> served;
    };

    static bool ParseSlice(const std::string& header, std::size_t size, ByteSlice& slice) {
        // No Range header means the whole body, not ranged.
        slice = {0, size - 1, false};
        if (header.empty()) {
            return true;
        }
        unsigned long long first = 0;
        // last defaults to the end, so "bytes=a-" (one field scanned) runs to the last byte.
        unsigned long long last = size - 1;
        // With a 1000-byte body, "bytes=990-2000" gives {990, 999, ranged}, while "bytes=1000-"
        // and a header that is not "bytes=" fail here and get a 416.
        if (std::sscanf(header.c_str(), "bytes=%llu-%llu", &first, &last) < 1 || first >= size) {
            return false;
        }
        // A range such as "bytes=9-5" passes the scan but fails the order check below.
        slice = {static_cast<std::size_t>(first), std::min<std::size_t>(last, size - 1), true};
        return slice.first <= slice.last;
    }

    // Sleeps in 10 ms steps until the server stops, done turns true, or timeoutMs passes. An empty
    // done makes this a plain sleep that a stopping server cuts short.
    static void WaitUntil(const std::shared_ptr<State>& state, const std::function<bool()>& done, int timeoutMs) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        // Checked in order on every pass, so a stopped server never waits on done.
        while (!state->stop && !(done && done()) && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    static void Serve(const std::shared_ptr<State>& state, const httplib::Request& request,
                      httplib::Response& response) {
        // The ranges are answered here, so the library must not slice the answer again.
        const_cast<httplib::Request&>(request).ranges.clear();
        // Each response reads the body through the shared state, so it stays valid until the last
        // response ends.
        const std::string& body = state->body;
        const char* type = "application/octet-stream";
        response.set_header("Accept-Ranges", "bytes");
        // A provider of body.size() bytes that writes nothing gives HEAD the package length as
        // Content-Length without sending a body.
        if (request.method == "HEAD") {
            response.set_content_provider(body.size(), type,
                                          [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
            return;
        }
        ByteSlice slice;
        // An unsatisfiable or malformed range is refused before the script runs, so it uses up no
        // GET number.
        if (!ParseSlice(request.get_header_value("Range"), body.size(), slice)) {
            response.status = 416;
            response.set_header("Content-Range", "bytes */" + std::to_string(body.size()));
            response.set_content("<html>range not satisfiable</html>", "text/html");
            return;
        }
        // Numbers count all scripted GETs of this server, across attempts and connections, in the
        // order they reach this line.
        const int number = state->gets++;
        const Answer answer = state->script ? state->script(slice, number) : Answer{};
        if (answer.status != 0) {
            response.status = answer.status;
            if (answer.status == 416) {
                response.set_header("Content-Range", "bytes */" + std::to_string(body.size()));
            }
            response.set_content("<html>error " + std::to_string(answer.status) + "</html>", "text/html");
            return;
        }
        // A ranged GET gets 206 with Content-Range "bytes first-last/size"; a GET without a range
        // gets 200 with the whole body.
        response.status = slice.ranged ? 206 : 200;
        if (slice.ranged) {
            response.set_header("Content-Range", "bytes " + std::to_string(slice.first) + "-" +
                                                     std::to_string(slice.last) + "/" + std::to_string(body.size()));
        }
        const std::size_t length = slice.last - slice.first + 1;
        // The hold happens once per response; the flag lives on the heap so it persists across
        // provider calls and any copies of the lambda.
        auto held = std::make_shared<bool>(false);
        response.set_content_provider(
            length, type,
            [state, slice, length, answer, held](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                // Returning false ends the response early, closing the connection mid-body. That
                // is how a drop after dropAfter bytes, and a stop, reach the client.
                if (state->stop || offset >= answer.dropAfter) {
                    return false;
                }
                // The first call at or past holdAt waits for release (at most 30 seconds) before
                // sending anything more.
                if (offset >= answer.holdAt && !*held) {
                    *held = true;
                    WaitUntil(state, answer.release, 30000);
                }
                // A slow response pauses blockDelayMs before each 16 KiB block; once fast returns
                // true, the rest goes out in 64 KiB blocks with no pause.
                const bool slow = answer.blockDelayMs > 0 && !(answer.fast && answer.fast());
                if (slow) {
                    WaitUntil(state, {}, answer.blockDelayMs);
                }
                // The block is cut at the body end, at dropAfter, and (until the hold happens) at
                // holdAt, so the next call starts exactly there. With holdAt 65536 and no pause,
                // the first call sends bytes 0 to 65535, and the next call, at 65536, waits.
                std::size_t end = std::min(length, offset + (slow ? 16 * 1024 : 64 * 1024));
                end = std::min(end, answer.dropAfter);
                // holdAt 0 cuts nothing here: offset 0 already meets the hold check above, so held
                // is set before any byte goes out.
                if (!*held && answer.holdAt > offset) {
                    end = std::min(end, answer.holdAt);
                }
                *state->served += static_cast<std::int64_t>(end - offset);
                // offset is relative to the slice, so the body is read from slice.first + offset;
                // served counted these bytes even if the write fails.
                return sink.write(state->body.data() + slice.first + offset, end - offset);
            });
    }

    std::shared_ptr<State> state_;
};

// Polls pred every 10 ms for up to two minutes.
bool zel_test_wait(const std::function<bool()>& pred) {
    // The deadline is set once, so a predicate that never holds costs two minutes and then returns
    // false.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Bytes asked for by all ranged GETs of path.
std::int64_t RequestedRangeBytesOf(const CTestHttpServer& server, const std::string& path) {
    // Only closed ranges are summed, and overlaps count each time they were asked for. "bytes=a-"
    // scans one field and is left out.
    std::int64_t sum = 0;
    for (const TestRequest& request : server.Requests()) {
        long long first = 0;
        long long last = 0;
        // Used to bound how many bytes a task asked for in total, re-fetches included.
        if (request.method == "GET" && request.path == path &&
            std::sscanf(request.range.c_str(), "bytes=%lld-%lld", &first, &last) == 2) {
            sum += last - first + 1;
        }
    }
    return sum;
}

// ---- the task's observer ----

class CEventLog : public ns_ZOR::IObserver {
public:
    // Events are recorded under the lock, but the hook runs outside it, so a hook may call the
    // task (Cancel) or the server (SetRoute) without holding lock_.
    void Notify(const DownloadEvent& event) override {
        std::function<void(const DownloadEvent&)> hook;
        {
            std::lock_guard<std::mutex> guard(lock_);
            events_.push_back(event);
            hook = hook_;
        }
        // The hook runs before finished is set, so WaitFinished returns only after the hook for
        // the finishing event has run.
        if (hook) {
            hook(event);
        }
        // Only kEventFinished wakes the waiters; the other events just accumulate.
        if (event.type == ns_ZOR::kEventFinished) {
            std::lock_guard<std::mutex> guard(lock_);
            finished_ = true;
            changed_.notify_all();
        }
    }
    // Called on the download thread for every event, after it was recorded.
    void SetHook(std::function<void(const DownloadEvent&)> hook) {
        std::lock_guard<std::mutex> guard(lock_);
        hook_ = std::move(hook);
    }
    // Waits with a predicate, so a finish that came before the wait returns at once, and spurious
    // wakeups are ignored.
    bool WaitFinished(int timeoutMs) {
        std::unique_lock<std::mutex> guard(lock_);
        // False on timeout; callers assert on it.
        return changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [this] { return finished_; });
    }
    // Clears events and the finished flag between tasks in one test; the hook is kept.
    void Reset() {
        std::lock_guard<std::mutex> guard(lock_);
        events_.clear();
        finished_ = false;
    }
    std::vector<DownloadEvent> Events() const {
        std::lock_guard<std::mutex> guard(lock_);
        return events_;
    }
    std::vector<DownloadEvent> OfType(int type) const {
        std::vector<DownloadEvent> found;
        for (const DownloadEvent& event : Events()) {
            if (event.type == type) {
                found.push_back(event);
            }
        }
        return found;
    }
    // The number carried by the last kEventFinished, or -1 if the task has not finished.
    std::int64_t Result() const {
        const auto ends = OfType(ns_ZOR::kEventFinished);
        return ends.empty() ? -1 : ends.back().number;
    }
    // "(attempt,result)" of every attempt end.
    std::vector<std::pair<std::int64_t, std::int64_t>> AttemptEnds() const {
        std::vector<std::pair<std::int64_t, std::int64_t>> ends;
        for (const DownloadEvent& event : OfType(ns_ZOR::kEventAttemptEnd)) {
            ends.emplace_back(event.value1, event.value2);
        }
        return ends;
    }

private:
    // Mutable so the const readers (Events, OfType, Result) can lock.
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::vector<DownloadEvent> events_;
    std::function<void(const DownloadEvent&)> hook_;
    bool finished_ = false;
};

// Sets variables for one test and puts the previous values back.
class CScopedEnv {
public:
    // Restores the first value remembered for each name: set again if it existed before, removed
    // if it did not.
    ~CScopedEnv() {
        for (const auto& [name, value] : saved_) {
            if (value.first) {
                ::setenv(name.c_str(), value.second.c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }
    void Set(const std::string& name, const std::string& value) {
        Remember(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void Unset(const std::string& name) {
        Remember(name);
        ::unsetenv(name.c_str());
    }

private:
    // Only the first Set or Unset of a name saves its value, so several changes in one test still
    // restore the value from before the test.
    void Remember(const std::string& name) {
        // The bool records whether the variable existed, so an empty value and no variable are
        // told apart.
        if (saved_.count(name) == 0) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = {old != nullptr, old != nullptr ? old : ""};
        }
    }
    std::map<std::string, std::pair<bool, std::string>> saved_;
};

// 60 MiB of available memory, enough for 24 connections with 2.5 MiB buffers (see
// SizingFollowsTheAvailableMemory).
constexpr std::uint64_t kMem60 = 62914560;
constexpr std::uint64_t kMem4 = 4194304; // 4 connections of 1 MiB

// Each test gets a fresh environment, a test server, an event log and a download folder in a
// sandbox; Download runs one task to its end on them.
class MultiDownloaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The host table is a process-wide singleton; resetting it keeps the host addresses
        // learned by earlier tests out of this one.
        ns_ZOR::HostTable::Instance().Reset();
        // Scales the task's timings; 0.01 keeps the back-off between attempts short, while the
        // cancel test sets 100 to make it outlast the test.
        env_.Set("ZEL_TIME_SCALE", "0.01");
        SetMemory(kMem60);
        // These are set only by particular tests (TLS, flow rate, hosts file) and are cleared for
        // all others.
        env_.Unset("ZEL_CA_BUNDLE");
        env_.Unset("ZEL_MACHINE_RX_BYTES");
        env_.Unset("ZEL_HOSTS_FILE");
        // Ends in a slash because FinalPath appends the file name directly.
        folder_ = sandbox_.Path("dl/");
    }

    // The task sizes its connections and buffers from this variable, as the sizing test shows
    // through kEventSizing.
    void SetMemory(std::uint64_t bytes) { env_.Set("ZEL_MEM_AVAILABLE", std::to_string(bytes)); }

    // Runs one task to its end; the task's result (event 2).
    std::int64_t Download(const std::string& url, const std::string& md5 = {}) {
        // A new task for each call, destroyed once it has finished. Events add up in log_ until
        // Reset, and Result reads the last finish.
        CMultiDownloader task;
        task.SetObserver(&log_);
        task.SetExpectedMd5(md5);
        EXPECT_TRUE(task.Start(kTaskId, url, folder_));
        EXPECT_TRUE(log_.WaitFinished(kWaitMs));
        // -1 if the task did not finish within kWaitMs.
        return log_.Result();
    }

    void ServePackage(const CPackageServer& package, const std::string& path = "/files/pkg.bin") {
        server_.SetHandler(path, package.Handler());
    }

    std::string FinalPath(const std::string& name = "pkg.bin") const { return folder_ + name; }
    std::string TempPath(const std::string& name = "pkg.bin") const { return FinalPath(name) + ns_ZOR::kTempSuffix; }

    // GetFileSize64 returning 0 is taken to mean the file is not there.
    void ExpectFinalBytes(const std::string& body, const std::string& name = "pkg.bin") {
        EXPECT_EQ(GetFileSize64(FinalPath(name)), static_cast<std::int64_t>(body.size()));
        EXPECT_EQ(Md5OfFile(FinalPath(name)), Md5OfBuffer(body.data(), body.size()));
        // After success, only the final file may remain.
        EXPECT_EQ(GetFileSize64(TempPath(name)), 0) << "the temporary file is gone";
    }

    // Declared first, so it is destroyed last, after the server, sandbox and curl state, and the
    // environment is restored only once everything else is gone.
    CScopedEnv env_;
    CCurlGlobal curl_;
    CSandbox sandbox_{false};
    CTestHttpServer server_;
    CEventLog log_;
    std::string folder_;
};

// ---- planning helpers ----

TEST(MultiDownloaderPlan, RangesSplitThePackageIntoEqualChunksWithAShorterLastOne) {
    struct Case {
        std::int64_t total;
        int count;
        Ranges ranges;
    };
    // PlanRanges takes chunks of total/count rounded up, with the last one shorter: 10 in 3 gives
    // chunks of 4, 4 and 2; 5 in 8 gives five chunks of 1 rather than eight; 0 gives none.
    const Case cases[] = {
        {100, 4, {{0, 24}, {25, 49}, {50, 74}, {75, 99}}},
        {10, 3, {{0, 3}, {4, 7}, {8, 9}}},
        {1, 1, {{0, 0}}},
        {5, 8, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}}, // never a range past the end
        {100, 24, {}},                                    // filled below: 20 ranges of 5
        {0, 4, {}},
    };
    for (const Case& c : cases) {
        Ranges expected = c.ranges;
        // 100 in 24 gives chunks of 5 (100/24 rounded up), so only 20 ranges, built here rather
        // than spelled out.
        if (c.total == 100 && c.count == 24) {
            for (std::int64_t from = 0; from < 100; from += 5) {
                expected.emplace_back(from, from + 4);
            }
        }
        EXPECT_EQ(ns_ZOR::PlanRanges(c.total, c.count), expected) << c.total << "/" << c.count;
    }
    // Sizes beyond 4 GiB stay exact.
    const Ranges large = ns_ZOR::PlanRanges(6000000000LL, 24);
    ASSERT_EQ(large.size(), 24u);
    EXPECT_EQ(large.back(), (std::pair<std::int64_t, std::int64_t>(5750000000LL, 5999999999LL)));
}

TEST(MultiDownloaderPlan, SizingFollowsTheAvailableMemory) {
    struct Case {
        std::uint64_t available;
        int connections;
        std::int64_t buffer;
        std::int64_t rangeBuffer;
    };
    // With enough memory, buffers stay at 5 MiB. Below that, the shown cases have a 24th of the
    // memory (125829119 / 24 rounds down to 5242879, and 62914560 / 24 = 2621440). Small amounts
    // get fewer connections with 1 MiB buffers, while the range buffer is capped by the memory
    // itself (4194304, 100000).
    const Case cases[] = {
        {8ULL << 30, 24, 5242880, 5242880}, {125829120, 24, 5242880, 5242880}, {125829119, 24, 5242879, 5242880},
        {kMem60, 24, 2621440, 5242880},     {10485760, 10, 1048576, 5242880},  {kMem4, 4, 1048576, 4194304},
        {100000, 1, 1048576, 100000},
    };
    for (const Case& c : cases) {
        const ns_ZOR::ConnectionSizing sizing = ns_ZOR::SizeForMemory(c.available);
        EXPECT_EQ(sizing.connections, c.connections) << c.available;
        EXPECT_EQ(sizing.bufferBytes, c.buffer) << c.available;
        EXPECT_EQ(ns_ZOR::RangeBufferSizeFor(c.available), c.rangeBuffer) << c.available;
    }
}

TEST(MultiDownloaderPlan, MissingRangesStartAtTheFirstUnsavedByteWhateverTheStateSays) {
    struct Case {
        const char* name;
        std::vector<ns_ZOR::RangeProgress> ranges;
        Ranges missing;
    };
    // Going by the cases, the second value is the number of bytes saved from the start: {100, 40,
    // 199} is missing 140 to 199. When start plus saved passes the end, as with 100 + 150 > 179,
    // nothing is missing.
    const Case cases[] = {
        {"nothing saved", {{0, 0, 99}}, {{0, 99}}},
        {"part saved", {{100, 40, 199}}, {{140, 199}}},
        {"all saved", {{100, 100, 199}}, {}},
        {"saved past a lowered end", {{100, 150, 179}}, {}},
        {"one byte left", {{0, 99, 99}}, {{99, 99}}},
        {"several, in order", {{0, 10, 99}, {100, 100, 199}, {200, 0, 299}}, {{10, 99}, {200, 299}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ns_ZOR::MissingRanges(c.ranges), c.missing) << c.name;
    }
}

TEST(MultiDownloaderPlan, BackOffGrowsByTwoSecondsUpToTwelve) {
    // One second plus two per attempt, capped at twelve: attempt 5 gives 11, attempt 6 would give
    // 13 and gives 12.
    const int expected[] = {1, 3, 5, 7, 9, 11, 12, 12, 12, 12};
    for (int attempt = 0; attempt < 10; ++attempt) {
        EXPECT_EQ(ns_ZOR::AttemptBackoffSeconds(attempt), expected[attempt]) << attempt;
    }
}

TEST(MultiDownloaderPlan, OnlyARangeWithMoreThanOneMebibyteLeftIsSplit) {
    struct Case {
        std::int64_t end;
        std::int64_t remaining;
        bool split;
        std::int64_t newStart;
    };
    // The new start is end minus half the remaining bytes, rounded down: 1048577 left gives
    // 9999999 - 524288. Exactly 1 MiB left, or nothing left, is not split.
    const Case cases[] = {
        {9999999, 1048576, false, 0},
        {9999999, 1048577, true, 9999999 - 524288},
        {9999999, 3145728, true, 9999999 - 1572864},
        {9999999, 0, false, 0},
    };
    for (const Case& c : cases) {
        std::int64_t newStart = -1;
        EXPECT_EQ(ns_ZOR::PlanSplit(c.end, c.remaining, newStart), c.split) << c.remaining;
        if (c.split) {
            EXPECT_EQ(newStart, c.newStart) << c.remaining;
        }
    }
}

TEST(MultiDownloaderPlan, FlowRateDecidesHowManySplitsFollowASuccess) {
    struct Case {
        std::int64_t task;
        std::int64_t machine;
        int candidates;
        int decision;
    };
    // The task's bytes against the machine's decide the splits after a success: all of the
    // traffic, or a counter that went backwards, gives 0; 90% with more candidates than the 24
    // planned gives -1; 50% gives 1 until 48 connections.
    const Case cases[] = {
        {100, 100, 30, 0}, // the task is all the traffic
        {100, -50, 30, 0}, // the counter went backwards
        {90, 100, 25, -1}, // most of the traffic, more candidates than planned: no split
        {90, 100, 24, 0},  // ... but not more than planned
        {50, 100, 30, 1},  // little of the traffic: two splits
        {50, 100, 48, 0},  // ... up to 48 connections
        {80, 100, 30, 0},  // in between
    };
    for (const Case& c : cases) {
        double rate = 0;
        EXPECT_EQ(ns_ZOR::FlowDecision(c.task, c.machine, c.candidates, 24, rate), c.decision)
            << c.task << "/" << c.machine << " with " << c.candidates;
    }
}

TEST(MultiDownloaderPlan, TheLeastUsedAddressIsTakenAndCounted) {
    // The address with the fewest uses is returned and its count goes up by one.
    std::map<std::string, int> uses = {{"10.0.0.1", 3}, {"10.0.0.2", 2}};
    EXPECT_EQ(ns_ZOR::TakeLeastUsedAddress(uses), "10.0.0.2");
    EXPECT_EQ(uses["10.0.0.2"], 3);
    // Both now at 3; the map is ordered, so the tie goes to the lower key.
    EXPECT_EQ(ns_ZOR::TakeLeastUsedAddress(uses), "10.0.0.1"); // a tie: the first in order
    EXPECT_EQ(uses["10.0.0.1"], 4);
    std::map<std::string, int> none;
    // With no addresses, the result is an empty name.
    EXPECT_EQ(ns_ZOR::TakeLeastUsedAddress(none), "");
}

TEST(MultiDownloaderPlan, FileNamesComeFromTheLastPathSegmentOnly) {
    struct Case {
        const char* url;
        bool ok;
        const char* name;
    };
    // Query and fragment are cut before the last segment is taken, so a slash in the query is
    // ignored. Percent escapes are kept as they are. An empty name, "." or ".." is refused, though
    // ".." and "." are still written to name.
    const Case cases[] = {
        {"http://h/dir/setup.exe", true, "setup.exe"},
        {"http://h/dir/setup.exe?token=a/b&x=1", true, "setup.exe"},
        {"http://h/dir/setup.exe#part", true, "setup.exe"},
        {"http://h/dir/a%2F..%2Fb.exe", true, "a%2F..%2Fb.exe"},
        {"http://h/dir/", false, ""},
        {"http://h/dir/..", false, ".."},
        {"http://h/dir/.", false, "."},
        {"http://h/..?x=1", false, ".."},
        {"http://h", false, ""},
        {"http://h?x=/pkg.exe", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        std::string name;
        EXPECT_EQ(ns_ZOR::FileNameFromUrl(c.url, name), c.ok) << c.url;
        EXPECT_EQ(name, c.name) << c.url;
    }
    std::string name;
    // Built with an explicit length, so the NUL stays inside the URL instead of ending the
    // literal; such a URL is refused.
    EXPECT_FALSE(ns_ZOR::FileNameFromUrl(std::string("http://h/a\0b", 12), name));
}

TEST(MultiDownloaderPlan, BlockPagesAreRecognisedOnPrivateAddressesOnly) {
    struct Case {
        const char* url;
        bool block;
    };
    // Only disable.htm or disable.html on 10.x, 172.16 to 172.31, or 192.168 addresses counts.
    // 172.32 and 192.169 are just outside those blocks, and a host name beginning with "10." is
    // not an address.
    const Case cases[] = {
        {"http://10.1.2.3/disable.htm?u=x", true},    {"http://192.168.0.1:8080/disable.htm", true},
        {"http://172.16.5.5/disable.html", true},     {"http://172.31.0.1/x/disable.htm", true},
        {"http://172.32.0.1/disable.htm", false},     {"http://192.169.0.1/disable.htm", false},
        {"http://10.example.com/disable.htm", false}, {"http://8.8.8.8/disable.htm", false},
        {"http://10.1.2.3/pkg.exe", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ns_ZOR::IsBlockPageUrl(c.url), c.block) << c.url;
    }
}

TEST(MultiDownloaderPlan, LibcurlCodesMapToDownloadResults) {
    // The numbers are the task's result codes; the tests below expect several of them (3, 23) as
    // attempt or task results.
    const std::pair<int, int> cases[] = {
        {CURLE_OK, 0},
        {CURLE_WRITE_ERROR, 0},
        {CURLE_ABORTED_BY_CALLBACK, 0},
        {CURLE_COULDNT_RESOLVE_HOST, 24},
        {CURLE_COULDNT_CONNECT, 2},
        {CURLE_OPERATION_TIMEDOUT, 22},
        {CURLE_RANGE_ERROR, 3},
        {CURLE_RECV_ERROR, 3},
        {CURLE_SSL_CONNECT_ERROR, 23},
        {CURLE_PEER_FAILED_VERIFICATION, 23},
        {CURLE_SEND_ERROR, 4},
        {CURLE_TOO_MANY_REDIRECTS, 25},
        {CURLE_GOT_NOTHING, 26},
        {CURLE_PARTIAL_FILE, 27},
    };
    for (const auto& [code, result] : cases) {
        EXPECT_EQ(ns_ZOR::ResultForCurlCode(code), result) << code;
    }
}

// ---- the size probe ----

TEST_F(MultiDownloaderTest, TheSizeProbeFallsBackToAGetStoppedAtItsFirstByte) {
    // HEAD is refused; the GET body never ends, so only stopping at the headers gives a size.
    const auto body = std::make_shared<const std::string>(MakeBody(300000));
    auto release = std::make_shared<std::atomic<bool>>(false);
    // HEAD always gets 405, so the probe has to fall back to GET.
    server_.SetHandler("/probe", [body, release](const httplib::Request& request, httplib::Response& response) {
        if (request.method == "HEAD") {
            response.status = 405;
            response.set_content("<html>no HEAD here</html>", "text/html");
            return;
        }
        // The first call sends 1000 bytes; every later call blocks until release, so the GET never
        // finishes on its own.
        response.set_content_provider(body->size(), "application/octet-stream",
                                      [body, release](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                          if (offset > 0) {
                                              while (!*release) {
                                                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                              }
                                              // After release, the server ends the response so its
                                              // thread is freed.
                                              return false;
                                          }
                                          return sink.write(body->data(), 1000);
                                      });
    });
    int code = -1;
    // The probe stops the GET after its first bytes and takes the Content-Length, 300000, as the
    // size.
    EXPECT_EQ(ns_ZOR::ProbeRemoteFileSize(server_.Url("/probe"), "", nullptr, code), 300000);
    EXPECT_EQ(code, 0);
    *release = true;
    std::vector<std::string> methods;
    for (const TestRequest& request : server_.Requests()) {
        methods.push_back(request.method);
    }
    // Six HEAD tries, all refused, come before the single GET.
    const std::vector<std::string> expected = {"HEAD", "HEAD", "HEAD", "HEAD", "HEAD", "HEAD", "GET"};
    EXPECT_EQ(methods, expected);

    // An error page's length is no package size.
    server_.SetHandler("/gone", [](const httplib::Request&, httplib::Response& response) {
        response.status = 404;
        response.set_content("<html>not here</html>", "text/html");
    });
    // A 404 page has a length too; the probe must not report it as the package size.
    EXPECT_LE(ns_ZOR::ProbeRemoteFileSize(server_.Url("/gone"), "", nullptr, code), 0);
}

// ---- whole tasks ----

TEST_F(MultiDownloaderTest, ACleanDownloadUses24RangesAndRaisesItsEventsInOrder) {
    // 4194427 bytes in 24 ranges of 174768 (4194427 / 24 rounded up), each under 1 MiB.
    CPackageServer package(MakeBody(4 * 1024 * 1024 + 123));
    ServePackage(package);
    const std::string& body = package.Body();
    EXPECT_EQ(Download(server_.Url("/files/pkg.bin"), UpperMd5(body)), 0);
    ExpectFinalBytes(body);

    // 24 ranges as planned, each asked for once (no range is over 1 MiB, so none is split).
    std::multiset<std::string> asked;
    // A multiset, so a range asked twice shows up as a difference.
    for (const std::string& range : GetRanges(server_.Requests())) {
        asked.insert(range);
    }
    std::multiset<std::string> planned;
    for (const auto& [from, to] : ns_ZOR::PlanRanges(static_cast<std::int64_t>(body.size()), 24)) {
        planned.insert("bytes=" + std::to_string(from) + "-" + std::to_string(to));
    }
    EXPECT_EQ(asked, planned);

    std::vector<int> types;
    for (const DownloadEvent& event : log_.Events()) {
        EXPECT_EQ(event.taskId, kTaskId);
        // Progress and DNS events come in numbers that vary from run to run, so the order check
        // skips them.
        if (event.type != ns_ZOR::kEventProgress && event.type != ns_ZOR::kEventDnsQueried) {
            types.push_back(event.type);
        }
    }
    ASSERT_GE(types.size(), 4u);
    const std::vector<int> head = {ns_ZOR::kEventPrepare, ns_ZOR::kEventStarted, ns_ZOR::kEventFileName,
                                   ns_ZOR::kEventTotalSize, ns_ZOR::kEventSizing};
    // The first five remaining events must come in this fixed order.
    EXPECT_EQ(std::vector<int>(types.begin(), types.begin() + 5), head);
    const std::vector<int> tail = {ns_ZOR::kEventRetry, ns_ZOR::kEventFileMd5, ns_ZOR::kEventMd5Matched,
                                   ns_ZOR::kEventAttemptEnd, ns_ZOR::kEventFinished};
    std::vector<int> rest(types.begin() + 5, types.end());
    // Host-address and range-start events interleave with each other in no fixed order, so they
    // are removed before the tail is compared.
    rest.erase(std::remove_if(rest.begin(), rest.end(),
                              [](int t) { return t == ns_ZOR::kEventHostIp || t == ns_ZOR::kEventRangeStarted; }),
               rest.end());
    EXPECT_EQ(rest, tail);
    // One start for each planned range; none was restarted or split.
    EXPECT_EQ(log_.OfType(ns_ZOR::kEventRangeStarted).size(), 24u);
    EXPECT_EQ(log_.OfType(ns_ZOR::kEventTotalSize).at(0).number, static_cast<std::int64_t>(body.size()));
    EXPECT_EQ(log_.OfType(ns_ZOR::kEventFileName).at(0).wideText, L"pkg.bin");
    EXPECT_EQ(log_.OfType(ns_ZOR::kEventFileMd5).at(0).text, UpperMd5(body));
    const auto progress = log_.OfType(ns_ZOR::kEventProgress);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().downloaded, static_cast<std::int64_t>(body.size()));
    EXPECT_EQ(progress.back().total, static_cast<std::int64_t>(body.size()));
}

TEST_F(MultiDownloaderTest, TheDigestIsReadBackWhileTheRangesArriveAndCoversTheWholeFile) {
    // The first range waits until every other range has arrived, so the file is
    // written out of order from end to end. The digest the task checks is the
    // file's, and the bytes hashed during the download are never written again
    // (that would drop the running digest and read the whole file at the end).
    const std::string body = MakeBody(4 * 1024 * 1024 + 77);
    const auto total = static_cast<std::int64_t>(body.size());
    // The size of the first planned range: its last byte plus one.
    const std::int64_t firstRange = ns_ZOR::PlanRanges(total, 24).at(0).second + 1;
    auto served = std::make_shared<std::atomic<std::int64_t>>(0);
    CPackageServer package(
        body,
        [served, total, firstRange](const ByteSlice& slice, int) {
            Answer answer;
            // Only the ranged GET from byte 0 is held, from its first byte, until the server has
            // sent every other range (total minus the first range).
            if (slice.ranged && slice.first == 0) {
                answer.holdAt = 0;
                // The held range's own bytes are not yet counted in served, so the condition means
                // exactly that all other ranges went out.
                answer.release = [served, total, firstRange] { return served->load() >= total - firstRange; };
            }
            return answer;
        },
        served);
    ServePackage(package);
    // Collects the task's log lines for the two counts below.
    CLogTail tail;
    EXPECT_EQ(Download(server_.Url("/files/pkg.bin"), UpperMd5(body)), 0);
    ExpectFinalBytes(body);
    EXPECT_EQ(log_.OfType(ns_ZOR::kEventFileMd5).at(0).text, UpperMd5(body));
    // No write landed below the already hashed prefix.
    EXPECT_EQ(tail.Count("below the hashed prefix"), 0) << tail.Text();
    EXPECT_EQ(tail.Count("md5 of the package: hashed while arriving="), 1) << tail.Text();
}

TEST_F(MultiDownloaderTest, SizingByAvailableMemoryIsReportedAndUsed) {
    struct Case {
        std::uint64_t memory;
        int connections;
        std::int64_t buffer;
    };
    // 60 MiB gives 24 connections with 2.5 MiB buffers; 10 MiB gives 10 with 1 MiB.
    const Case cases[] = {{kMem60, 24, 2621440}, {10485760, 10, 1048576}};
    const std::string body = MakeBody(2 * 1024 * 1024);
    CPackageServer package(body);
    ServePackage(package);
    for (const Case& c : cases) {
        SetMemory(c.memory);
        log_.Reset();
        // The previous case's final file is removed, so each case downloads again.
        std::remove(FinalPath().c_str());
        // The index where this case's requests begin, so only they are counted below.
        const std::size_t before = server_.Requests().size();
        EXPECT_EQ(Download(server_.Url("/files/pkg.bin")), 0) << c.memory;
        ExpectFinalBytes(body);
        const auto sizing = log_.OfType(ns_ZOR::kEventSizing);
        ASSERT_EQ(sizing.size(), 1u) << c.memory;
        EXPECT_EQ(sizing[0].value1, c.connections) << c.memory;
        EXPECT_EQ(sizing[0].value2, c.buffer) << c.memory;
        const auto requests = server_.Requests();
        // One ranged GET per connection: a 2 MiB package in 24 or 10 ranges has no range over 1
        // MiB, so none is split.
        EXPECT_EQ(
            GetRanges(std::vector<TestRequest>(requests.begin() + static_cast<long>(before), requests.end())).size(),
            static_cast<std::size_t>(c.connections))
            << c.memory;
    }
}

TEST_F(MultiDownloaderTest, ADroppedRangeIsRestartedFromItsFirstMissingByte) {
    // A 4 MiB package in four ranges of exactly 1 MiB.
    SetMemory(kMem4); // four ranges of exactly 1 MiB: none is split
    auto restarted = std::make_shared<std::atomic<bool>>(false);
    // The first GET of range 0 drops after 64 KiB. The restart must ask from 65536, and until it
    // does, the other three ranges are held from their first byte.
    CPackageServer package(MakeBody(4 * 1024 * 1024), [restarted](const ByteSlice& slice, int) {
        Answer answer;
        // Once restarted is set, range 0 is served whole if asked again.
        if (slice.first == 0 && !*restarted) {
            answer.dropAfter = 65536;
        } else if (slice.first == 65536) {
            *restarted = true;
        } else if (!*restarted) {
            // The other ranges stay busy until the restart came, so the attempt is still running.
            answer.holdAt = 0;
            answer.release = [restarted] { return restarted->load(); };
        }
        return answer;
    });
    ServePackage(package);
    EXPECT_EQ(Download(server_.Url("/files/pkg.bin"), UpperMd5(package.Body())), 0);
    ExpectFinalBytes(package.Body());
    const auto ranges = GetRanges(server_.Requests());
    // The restart asks exactly for the rest of the first range, 65536 to 1048575.
    EXPECT_NE(std::find(ranges.begin(), ranges.end(), "bytes=65536-1048575"), ranges.end());
    EXPECT_EQ(log_.AttemptEnds(), (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 0}}));
}

TEST_F(MultiDownloaderTest, AFinishedConnectionTakesOverTheBackHalfOfABusyRange) {
    // An 8 MiB package in four ranges of 2 MiB; the one at 6 MiB trickles 16 KiB every 20 ms.
    SetMemory(kMem4);                         // four ranges of 2 MiB
    env_.Set("ZEL_MACHINE_RX_BYTES", "1000"); // no machine traffic seen: one split per success
    // Start of the slow range.
    const std::size_t slowRange = 6 * 1024 * 1024;
    const std::size_t end = 8 * 1024 * 1024 - 1;
    auto served = std::make_shared<std::atomic<std::int64_t>>(0);
    CPackageServer package(
        MakeBody(end + 1),
        [slowRange](const ByteSlice& slice, int) {
            Answer answer;
            // Only the slow range's own GET trickles; GETs of its back half start later than
            // slowRange and go at full speed.
            if (slice.first == slowRange) {
                answer.blockDelayMs = 20; // trickles: 16 KiB at a time
            }
            return answer;
        },
        served);
    ServePackage(package);
    EXPECT_EQ(Download(server_.Url("/files/pkg.bin"), UpperMd5(package.Body())), 0);
    ExpectFinalBytes(package.Body());
    // The busy connection stopped where its back half begins: the server sent the
    // package about once, not the back half twice.
    EXPECT_GE(served->load(), static_cast<std::int64_t>(end + 1));
    // At most 256 KiB more than one copy of the package was sent, so the slow connection stopped
    // near the split point.
    EXPECT_LE(served->load(), static_cast<std::int64_t>(end + 1) + 256 * 1024);
    std::size_t backHalves = 0;
    for (const std::string& range : GetRanges(server_.Requests())) {
        std::pair<std::int64_t, std::int64_t> asked;
        ASSERT_TRUE(RangeOf(range, static_cast<std::int64_t>(end + 1), asked)) << range;
        // A GET starting after slowRange can only be a back half taken over from the slow range:
        // it must run to the package end and, since at most 2 MiB was left, start in the last 1
        // MiB.
        if (asked.first > static_cast<std::int64_t>(slowRange)) {
            EXPECT_EQ(asked.second, static_cast<std::int64_t>(end)) << range;
            // PlanSplit hands over half of what is left, and at most 2 MiB was left.
            EXPECT_GE(asked.first, static_cast<std::int64_t>(end - 1024 * 1024)) << range << ": at most half of 2 MiB";
            ++backHalves;
        }
    }
    EXPECT_GE(backHalves, 1u);
    EXPECT_EQ(log_.AttemptEnds(), (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 0}}));
}

// 1 MiB + 7 bytes, served in two ways that both defeat range mode.
TEST_F(MultiDownloaderTest, AServerThatRefusesRangesIsDownloadedOverOneConnection) {
    const std::string body = MakeBody(1024 * 1024 + 7);
    // Ignores every range: 200 with the whole file.
    TestRoute ignoring;
    ignoring.body = body;
    // A 200 with the whole body for every GET, ranged or not.
    ignoring.fault.ignoreRange = true;
    // Answers 416 to every range but the whole file.
    CPackageServer refusing(body, [](const ByteSlice& slice, int) {
        Answer answer;
        // Any range other than the whole body (0 to 1048582) gets 416; "bytes=0-" is still
        // answered with a 206 and all the bytes.
        if (slice.ranged && (slice.first > 0 || slice.last + 1 < 1024 * 1024 + 7)) {
            answer.status = 416;
        }
        return answer;
    });
    struct Case {
        const char* name;
        std::function<void(CTestHttpServer&)> serve;
    };
    const Case cases[] = {
        {"200 for every range", [&](CTestHttpServer& server) { server.SetRoute("/files/pkg.bin", ignoring); }},
        {"416 for every range",
         [&](CTestHttpServer& server) { server.SetHandler("/files/pkg.bin", refusing.Handler()); }},
    };
    for (const Case& c : cases) {
        // A fresh server, and so a fresh port, for each case.
        CTestHttpServer server;
        c.serve(server);
        log_.Reset();
        std::remove(FinalPath().c_str());
        // The host table is cleared so nothing learned about the previous case's server carries
        // over.
        ns_ZOR::HostTable::Instance().Reset();
        EXPECT_EQ(Download(server.Url("/files/pkg.bin"), UpperMd5(body)), 0) << c.name;
        ExpectFinalBytes(body);
        EXPECT_EQ(log_.AttemptEnds(), (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 3}, {1, 0}})) << c.name;
        // Attempt 0 fails with result 3 in range mode, and attempt 1 downloads the whole file over
        // one connection with "bytes=0-".
        EXPECT_EQ(GetRanges(server.Requests()).back(), "bytes=0-") << c.name;
    }
}

// The size probe finds the package, but every GET (ranged or not) gets a 200 with
// another package of another length: whole-file mode must not take it either.
TEST_F(MultiDownloaderTest, AWholeFileAnswerOfAnotherLengthIsNeverTaken) {
    // HEAD reports this size, but every GET returns a package 4 KiB longer or shorter.
    const std::size_t size = 1024 * 1024 + 7;
    struct Case {
        const char* name;
        std::size_t served;
    };
    const Case cases[] = {
        {"longer", size + 4096},
        {"shorter", size - 4096},
    };
    for (const Case& c : cases) {
        // Another seed, so the other package's bytes differ from any package of the default seed.
        const std::string other = MakeBody(c.served, 99);
        // Ranges are cleared, so the library sends the other package whole with a 200, whatever
        // was asked.
        server_.SetHandler(
            "/files/pkg.bin", [size, other](const httplib::Request& request, httplib::Response& response) {
                const_cast<httplib::Request&>(request).ranges.clear();
                // HEAD gives the expected size without a body, so the probe finds the package.
                if (request.method == "HEAD") {
                    response.set_content_provider(size, "application/octet-stream",
                                                  [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
                    return;
                }
                response.status = 200;
                response.set_content(other, "application/octet-stream");
            });
        log_.Reset();
        std::remove(FinalPath().c_str());
        ns_ZOR::HostTable::Instance().Reset();
        // No digest: the length alone must keep the other package out.
        EXPECT_NE(Download(server_.Url("/files/pkg.bin")), 0) << c.name;
        // A wrong package leaves neither a final nor a temporary file.
        EXPECT_EQ(GetFileSize64(FinalPath()), 0) << c.name << ": no final file";
        EXPECT_EQ(GetFileSize64(TempPath()), 0) << c.name << ": no temporary file";
        EXPECT_EQ(GetRanges(server_.Requests()).back(), "bytes=0-") << c.name << ": whole-file mode was tried";
    }
}

TEST_F(MultiDownloaderTest, AShiftedContentRangeFailsItsAttemptAndTheNextOneIsRight) {
    const std::string body = MakeBody(1024 * 1024);
    TestRoute shifted;
    shifted.body = body;
    // The route's Content-Range headers are shifted by 7 bytes from what was sent, which the first
    // attempt must detect.
    shifted.fault.contentRangeShift = 7;
    server_.SetRoute("/files/pkg.bin", shifted);
    // Once the shifted attempt is over, the server answers correctly.
    CTestHttpServer* server = &server_;
    // The hook runs on the download thread as attempt 0 ends, before the next attempt sends
    // anything, so attempt 1 meets a correct server.
    log_.SetHook([server, body](const DownloadEvent& event) {
        if (event.type == ns_ZOR::kEventAttemptEnd) {
            TestRoute good;
            good.body = body;
            server->SetRoute("/files/pkg.bin", good);
        }
    });
    EXPECT_EQ(Download(server_.Url("/files/pkg.bin"), UpperMd5(body)), 0);
    ExpectFinalBytes(body);
    // The shifted attempt fails with 3, and the next one, in whole-file mode, succeeds.
    EXPECT_EQ(log_.AttemptEnds(), (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 3}, {1, 0}}));
    // The last ranged GET is "bytes=0-", so attempt 1 used one connection for the whole file.
    EXPECT_EQ(GetRanges(server_.Requests()).back(), "bytes=0-");
}

TEST_F(MultiDownloaderTest, ErrorPagesNeverReachThePackage) {
    // GETs 0, 1 and 2 get 503 error pages, and every later GET gets the package.
    CPackageServer package(MakeBody(2 * 1024 * 1024), [](const ByteSlice&, int number) {
        Answer answer;
        answer.status = number < 3 ? 503 : 0;
        return answer;
    });
    ServePackage(package);
    // No digest, so ExpectFinalBytes alone shows that no error page was written into the package.
    EXPECT_EQ(Download(server_.Url("/files/pkg.bin")), 0);
    ExpectFinalBytes(package.Body());
}

TEST_F(MultiDownloaderTest, ARangeStalledAfterItsFirstBytesIsRestartedWhileOthersWork) {
    // The one test that waits for the real 10-second stall rule.
    SetMemory(kMem4);
    // Set when range 0 is asked again from its first missing byte.
    auto restarted = std::make_shared<std::atomic<bool>>(false);
    const std::size_t lastRange = 3 * 1024 * 1024;
    CPackageServer package(MakeBody(4 * 1024 * 1024), [restarted, lastRange](const ByteSlice& slice, int) {
        Answer answer;
        // Range 0 sends 64 KiB and then goes silent, with no release, so only the stall rule can
        // restart it.
        if (slice.first == 0) {
            answer.holdAt = 65536; // silent after 64 KiB until the test ends
        } else if (slice.first == 65536) {
            *restarted = true;
        } else if (slice.first == lastRange) {
            // A steady trickle keeps this range busy (never 10 s without data) until the restart.
            answer.blockDelayMs = 500;
            // The last range trickles 16 KiB every 500 ms, never silent for 10 seconds, so the
            // attempt is still running when the restart comes; after that, it goes at full speed.
            answer.fast = [restarted] { return restarted->load(); };
        }
        return answer;
    });
    ServePackage(package);
    EXPECT_EQ(Download(server_.Url("/files/pkg.bin"), UpperMd5(package.Body())), 0);
    ExpectFinalBytes(package.Body());
    const auto ranges = GetRanges(server_.Requests());
    // The stalled range is asked again from 65536, and one attempt was enough.
    EXPECT_NE(std::find(ranges.begin(), ranges.end(), "bytes=65536-1048575"), ranges.end());
    EXPECT_EQ(log_.AttemptEnds(), (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 0}}));
}

TEST_F(MultiDownloaderTest, RedirectsAreFollowedAndTheNameComesFromTheGivenUrl) {
    CPackageServer package(MakeBody(1024 * 1024 + 5));
    ServePackage(package, "/files/real.bin");
    // The redirect target has another path and a query, so a name taken from it would differ from
    // pkg.bin.
    server_.SetRedirect("/go/pkg.bin", server_.Url("/files/real.bin?from=redirect"));
    EXPECT_EQ(Download(server_.Url("/go/pkg.bin?token=abc#top")), 0);
    ExpectFinalBytes(package.Body());
    // Counts the closed-range GETs of the redirect target.
    std::size_t ranged = 0;
    for (const TestRequest& request : server_.Requests()) {
        if (request.method == "GET" && request.path == "/files/real.bin") {
            // Only a Range with something after the dash counts. For "bytes=0-", the dash at 7
            // gives 8, not below the size of 8. An empty Range gives npos + 1, which wraps to 0,
            // not below 0.
            ranged += request.range.find('-') + 1 < request.range.size() ? 1 : 0;
        }
    }
    EXPECT_EQ(ranged, 24u) << "range mode stays on behind a redirect";
}

TEST_F(MultiDownloaderTest, AHostNameIsPinnedToItsAddressesOnTheUrlsPort) {
    // Two addresses behind one name on an ephemeral port: only the pins reach them.
    CMultiAddressServer servers({"127.0.0.2", "127.0.0.3"});
    // One package served on both addresses of the same port.
    CPackageServer package(MakeBody(2 * 1024 * 1024 + 11));
    servers.SetHandler("127.0.0.2", package.Handler());
    servers.SetHandler("127.0.0.3", package.Handler());
    // Both addresses are listed for one name, so the task must choose between them for each
    // connection.
    WriteFileText(sandbox_.Path("hosts"), "127.0.0.2 pkg.zel.test\n127.0.0.3 pkg.zel.test\n");
    env_.Set("ZEL_HOSTS_FILE", sandbox_.Path("hosts"));
    // The server's port is ephemeral, so the pins must carry the URL's port, not a default one.
    const std::string url = "http://pkg.zel.test:" + std::to_string(servers.Port()) + "/files/pkg.bin";
    EXPECT_EQ(Download(url, UpperMd5(package.Body())), 0);
    ExpectFinalBytes(package.Body());
    std::map<std::string, int> pinned;
    for (const DownloadEvent& event : log_.OfType(ns_ZOR::kEventHostIp)) {
        ++pinned[event.text];
    }
    // The 24 ranges are spread evenly, 12 on each address, by taking the least used address each
    // time.
    EXPECT_EQ(pinned, (std::map<std::string, int>{{"127.0.0.2", 12}, {"127.0.0.3", 12}}));
    for (const char* address : {"127.0.0.2", "127.0.0.3"}) {
        EXPECT_EQ(GetRanges(servers.Requests(address)).size(), 12u) << address;
    }
}

TEST_F(MultiDownloaderTest, TlsIsVerifiedAndASelfSignedServerIsRefused) {
    // The test CA is trusted, so only the self-signed server should fail.
    env_.Set("ZEL_CA_BUNDLE", GetTestCertificates().caFile);
    struct Case {
        CTestHttpServer::Scheme scheme;
        std::int64_t result;
    };
    // A verified server downloads with 0; a self-signed one ends the task with 23, the result for
    // TLS errors.
    const Case cases[] = {{CTestHttpServer::Scheme::Https, 0}, {CTestHttpServer::Scheme::HttpsSelfSigned, 23}};
    const std::string body = MakeBody(512 * 1024);
    for (const Case& c : cases) {
        CTestHttpServer server(c.scheme);
        TestRoute route;
        route.body = body;
        server.SetRoute("/files/pkg.bin", route);
        log_.Reset();
        std::remove(FinalPath().c_str());
        // Each case has its own server and port; the host table is cleared between them.
        ns_ZOR::HostTable::Instance().Reset();
        EXPECT_EQ(Download(server.Url("/files/pkg.bin")), c.result);
        if (c.result == 0) {
            ExpectFinalBytes(body);
        } else {
            EXPECT_EQ(GetFileSize64(FinalPath()), 0);
            // Verification fails before any range is asked for.
            EXPECT_EQ(GetRanges(server.Requests()).size(), 0u) << "no byte was asked of an unverified server";
        }
    }
}

TEST_F(MultiDownloaderTest, AWrongMd5FailsEveryAttemptAndTurnsRangesOffWithFewConnections) {
    // Four connections for a 256 KiB package.
    SetMemory(kMem4);
    TestRoute route;
    route.body = MakeBody(256 * 1024);
    server_.SetRoute("/files/pkg.bin", route);
    // No package matches this digest, so every attempt ends with 11.
    EXPECT_EQ(Download(server_.Url("/files/pkg.bin"), "0123456789ABCDEF0123456789ABCDEF"), 11);
    std::vector<std::pair<std::int64_t, std::int64_t>> expected;
    for (int attempt = 0; attempt < 10; ++attempt) {
        expected.emplace_back(attempt, 11);
    }
    EXPECT_EQ(log_.AttemptEnds(), expected);
    // The sixth attempt resolves the host again after clearing the DNS cache.
    const auto cleared = log_.OfType(ns_ZOR::kEventDnsCacheCleared);
    // The cache is cleared once, and the event carries 11, the result of the attempt before.
    ASSERT_EQ(cleared.size(), 1u);
    EXPECT_EQ(cleared[0].number, 11);
    // Four ranges in the first attempt, then one connection for the whole file; the
    // sixth attempt starts afresh (hosts resolved again, ranges on) and turns them off again.
    const std::vector<std::string> ranges = GetRanges(server_.Requests());
    // 16 ranged GETs: four ranges in attempt 0, then attempts 1 to 4 take the whole file, attempt
    // 5 starts afresh with four ranges, and attempts 6 to 9 take the whole file again.
    ASSERT_EQ(ranges.size(), 16u);
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        // Indices 4 to 7 and 12 to 15 are the whole-file GETs (attempts 1 to 4 and 6 to 9); the
        // rest are the two range-mode attempts.
        const bool whole = (i >= 4 && i < 8) || i >= 12;
        EXPECT_EQ(ranges[i] == "bytes=0-", whole) << i << ": " << ranges[i];
    }
    EXPECT_EQ(GetFileSize64(FinalPath()), 0);
    EXPECT_EQ(GetFileSize64(TempPath()), 0);
}

TEST_F(MultiDownloaderTest, BadNamesAndFoldersEndTheTaskWithSavePathError) {
    struct Case {
        std::string url;
        std::string folder;
    };
    // A URL ending in a slash, "..", "." with a query, an empty URL, and an empty folder: none
    // gives a file path.
    const Case cases[] = {
        {server_.Url("/files/"), folder_},      {server_.Url("/files/.."), folder_},
        {server_.Url("/files/.?x=1"), folder_}, {"", folder_},
        {server_.Url("/files/pkg.bin"), ""},
    };
    for (const Case& c : cases) {
        log_.Reset();
        CMultiDownloader task;
        task.SetObserver(&log_);
        ASSERT_TRUE(task.Start(kTaskId, c.url, c.folder));
        ASSERT_TRUE(log_.WaitFinished(kWaitMs));
        // 17 for each of them, before any file name is reported.
        EXPECT_EQ(log_.Result(), 17) << c.url;
        EXPECT_TRUE(log_.OfType(ns_ZOR::kEventFileName).empty()) << c.url;
    }
    EXPECT_EQ(GetRanges(server_.Requests()).size(), 0u);
}

TEST_F(MultiDownloaderTest, AFileThatCannotBeCreatedEndsTheTask) {
    CPackageServer package(MakeBody(64 * 1024));
    ServePackage(package);
    // A regular file where a folder is needed, so the package file cannot be created under it.
    WriteFileText(sandbox_.Path("plain.txt"), "not a folder");
    folder_ = sandbox_.Path("plain.txt/sub/");
    // 9, with one file-error event for the create and a non-zero system error code.
    EXPECT_EQ(Download(server_.Url("/files/pkg.bin")), 9);
    const auto errors = log_.OfType(ns_ZOR::kEventFileError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].value1, ns_ZOR::kFileErrorCreate);
    // The error code that went with the failed create.
    EXPECT_NE(errors[0].value2, 0);
    EXPECT_TRUE(log_.AttemptEnds().empty());
}

TEST_F(MultiDownloaderTest, ADiskTooSmallForThePackageEndsTheTaskWithInsufficientSpace) {
    // A file-size limit on a child process stands for a full disk; the child ignores
    // SIGXFSZ (an ignored signal stays ignored across exec), so sizing fails with EFBIG.
    const char* prlimit = "/usr/bin/prlimit";
    // The skip applies only when prlimit is not installed.
    if (GetFileSize64(prlimit) == 0) {
        GTEST_SKIP() << "prlimit is not installed";
    }
    CPackageServer package(MakeBody(4 * 1024 * 1024));
    ServePackage(package);
    // Ignored here before the child starts, so the fetch program inherits the ignored signal and
    // its oversized write fails with EFBIG instead of killing it.
    std::signal(SIGXFSZ, SIG_IGN);
    CChildProcess child;
    // The fetch program runs under a 1 MiB file-size limit, with memory set as the fixture does,
    // and is given the URL and the folder.
    ASSERT_TRUE(child.Start({prlimit, "--fsize=1048576", ZEL_FETCH_PATH, server_.Url("/files/pkg.bin"), folder_},
                            {{"ZEL_MEM_AVAILABLE", std::to_string(kMem60)}}));
    const std::optional<int> code = child.Wait(kWaitMs);
    // The default handling is restored once the child has ended.
    std::signal(SIGXFSZ, SIG_DFL);
    ASSERT_TRUE(code.has_value());
    // 10: the space check failed on the 4 MiB package.
    EXPECT_EQ(*code, 10);
    EXPECT_EQ(GetFileSize64(TempPath()), 0);
    EXPECT_EQ(GetFileSize64(FinalPath()), 0);
    // It failed before any range was asked for.
    EXPECT_EQ(GetRanges(server_.Requests()).size(), 0u);
}

TEST_F(MultiDownloaderTest, AnExistingVerifiedFileIsNotDownloadedAgain) {
    CPackageServer package(MakeBody(300 * 1000));
    ServePackage(package);
    const std::string& body = package.Body();
    struct Case {
        const char* name;
        std::string existing;
        std::int64_t result;
    };
    // One bit of byte 1000 flipped, so the size matches but the digest does not.
    std::string damaged = body;
    damaged[1000] = static_cast<char>(damaged[1000] ^ 1);
    // Same bytes: result 1, no GET. A damaged copy: downloaded again, result 0.
    const Case cases[] = {{"same bytes", body, 1}, {"one byte differs", damaged, 0}};
    for (const Case& c : cases) {
        log_.Reset();
        WriteFileText(FinalPath(), c.existing);
        const std::size_t before = GetRanges(server_.Requests()).size();
        EXPECT_EQ(Download(server_.Url("/files/pkg.bin"), UpperMd5(body)), c.result) << c.name;
        ExpectFinalBytes(body);
        // New ranged GETs came only when the existing file was replaced.
        EXPECT_EQ(GetRanges(server_.Requests()).size() > before, c.result == 0) << c.name;
    }
}

TEST_F(MultiDownloaderTest, AValidTrailerResumesOnlyItsRangesAndADamagedOneStartsOver) {
    const std::string body = MakeBody(1024 * 1024);
    const auto total = static_cast<std::int64_t>(body.size());
    CPackageServer package(body);
    ServePackage(package);
    struct Case {
        const char* name;
        Ranges ranges;
        std::int64_t countDelta; // a count that does not match the ranges
        bool resumes;
    };
    // Every case but the first has a flaw in the trailer (a range past or ending at the total,
    // from after to, a count that does not match, or ranges larger than the package), which must
    // make the task fetch the whole package.
    const Case cases[] = {
        {"valid", {{1000, 1999}, {5000, 9999}}, 0, true},
        {"range past the end", {{1000, 1999}, {5000, total + 10}}, 0, false},
        {"range ending at the total", {{5000, total}}, 0, false},
        {"from after to", {{9999, 5000}}, 0, false},
        {"count does not match", {{1000, 1999}, {5000, 9999}}, 1, false},
        {"ranges add up past the total", {{0, total - 1}, {0, 10}}, 0, false},
    };
    for (const Case& c : cases) {
        log_.Reset();
        std::remove(FinalPath().c_str());
        // The package part holds the right bytes outside the listed ranges for a valid
        // trailer, and zeros everywhere for a damaged one, so a wrong resume shows in the digest.
        std::string image = c.resumes ? body : std::string(body.size(), '\0');
        // For a valid trailer, the listed ranges are zeroed so only a resume that fetches them
        // matches the digest.
        for (const auto& [from, to] : c.ranges) {
            if (c.resumes) {
                std::fill(image.begin() + from, image.begin() + to + 1, '\0');
            }
        }
        std::string trailer = ns_ZOR::EncodeResumeTrailer(c.ranges);
        // The count is faked by swapping the trailer's last 8 bytes for the tail of an encoding of
        // one more range: the tail of that encoding begins after its (n + 1) pairs of 16 bytes.
        if (c.countDelta != 0) {
            // The pairs stay those of c.ranges, while the tail claims n + 1 ranges.
            trailer =
                trailer.substr(0, trailer.size() - 8) +
                ns_ZOR::EncodeResumeTrailer(Ranges(c.ranges.size() + 1, {0, 0})).substr((c.ranges.size() + 1) * 16);
        }
        WriteFileText(TempPath(), image + trailer);
        // A path of its own for each case (the index within cases), so RequestedUnion sees only
        // this case's GETs.
        const std::string path = "/case" + std::to_string(&c - cases) + "/pkg.bin";
        ServePackage(package, path);
        EXPECT_EQ(Download(server_.Url(path), UpperMd5(body)), 0) << c.name;
        ExpectFinalBytes(body);
        const Ranges asked = RequestedUnion(server_.Requests(), path, total);
        // A valid trailer asks only its ranges; every other case asks the whole package.
        const Ranges expected = c.resumes ? c.ranges : Ranges{{0, total - 1}};
        EXPECT_EQ(asked, expected) << c.name;
        const auto progress = log_.OfType(ns_ZOR::kEventProgress);
        ASSERT_FALSE(progress.empty()) << c.name;
        if (c.resumes) {
            // The valid trailer lists 1000 + 5000 missing bytes, so the first progress already
            // counts all the others.
            EXPECT_GE(progress.front().downloaded, total - 6000) << c.name << ": the cached bytes count";
        }
    }
}

TEST_F(MultiDownloaderTest, ACancelledTaskKeepsItsMissingRangesAndANewTaskResumesThem) {
    // Every response trickles 16 KiB each 50 ms until fast is set, so the cancel lands
    // mid-download.
    auto fast = std::make_shared<std::atomic<bool>>(false);
    CPackageServer package(MakeBody(4 * 1024 * 1024), [fast](const ByteSlice&, int) {
        Answer answer;
        answer.blockDelayMs = 50;
        answer.fast = [fast] { return fast->load(); };
        return answer;
    });
    ServePackage(package);
    const std::string& body = package.Body();
    const auto total = static_cast<std::int64_t>(body.size());
    const std::string url = server_.Url("/files/pkg.bin");
    {
        CMultiDownloader task;
        task.SetObserver(&log_);
        ASSERT_TRUE(task.Start(kTaskId, url, folder_));
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Waits until at least 512 KiB has been downloaded, or 60 seconds have passed.
        while (task.Downloaded(true) < 512 * 1024 && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        task.Cancel();
        ASSERT_TRUE(log_.WaitFinished(kWaitMs));
    }
    // 13 is the result of a cancel, both for the task and for its only attempt.
    EXPECT_EQ(log_.Result(), 13);
    EXPECT_EQ(log_.AttemptEnds(), (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 13}}));
    std::map<std::int64_t, std::int64_t> missing;
    // The temporary file keeps a trailer listing the missing ranges: some, but not all, of the
    // package.
    ASSERT_TRUE(ns_ZOR::ReadResumeTrailer(TempPath(), total, missing));
    std::int64_t missingBytes = 0;
    for (const auto& [from, to] : missing) {
        missingBytes += to - from + 1;
    }
    EXPECT_LT(missingBytes, total);
    EXPECT_GT(missingBytes, 0);

    // The next run asks by another path for the same file name, so late requests of the
    // cancelled run cannot be taken for its own.
    *fast = true;
    // The same folder and file name, so the new task finds the cancelled one's temporary file.
    log_.Reset();
    // Another path for the same file name, so late requests of the cancelled run cannot be taken
    // for this one.
    ServePackage(package, "/again/pkg.bin");
    EXPECT_EQ(Download(server_.Url("/again/pkg.bin"), UpperMd5(body)), 0);
    ExpectFinalBytes(body);
    // The resume asks for exactly the missing ranges, no more and no less.
    const Ranges asked = RequestedUnion(server_.Requests(), "/again/pkg.bin", total);
    EXPECT_EQ(asked, Merge(missing));
    const auto progress = log_.OfType(ns_ZOR::kEventProgress);
    ASSERT_FALSE(progress.empty());
    EXPECT_GE(progress.front().downloaded, total - missingBytes);
}

TEST_F(MultiDownloaderTest, ACancelDuringTheBackOffEndsTheTaskBeforeAnotherAttempt) {
    // With this scale, the back-off after the first attempt lasts far longer than the test waits.
    env_.Set("ZEL_TIME_SCALE", "100"); // a back-off that would outlast the test unless cancel ends it
    // Every GET gets 503, so attempt 0 fails and the task goes into back-off.
    CPackageServer package(MakeBody(1024 * 1024), [](const ByteSlice&, int) {
        Answer answer;
        answer.status = 503;
        return answer;
    });
    ServePackage(package);
    CMultiDownloader task;
    task.SetObserver(&log_);
    CMultiDownloader* target = &task;
    // Cancels on the download thread as the first attempt ends, before the back-off begins.
    log_.SetHook([target](const DownloadEvent& event) {
        if (event.type == ns_ZOR::kEventAttemptEnd) {
            // The task is cancelled through a pointer the hook holds; task outlives the wait
            // below.
            target->Cancel();
        }
    });
    ASSERT_TRUE(task.Start(kTaskId, server_.Url("/files/pkg.bin"), folder_));
    ASSERT_TRUE(log_.WaitFinished(60000));
    // The task ends with 13 after the one failed attempt (result 3), without starting another.
    EXPECT_EQ(log_.Result(), 13);
    EXPECT_EQ(log_.AttemptEnds(), (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 3}}));
    // One retry event, for the back-off that the cancel cut short.
    EXPECT_EQ(log_.OfType(ns_ZOR::kEventRetry).size(), 1u);
    // A failed attempt keeps its file like a cancelled one; nothing arrived, so
    // its trailer lists the whole package.
    std::map<std::int64_t, std::int64_t> missing;
    ASSERT_TRUE(ns_ZOR::ReadResumeTrailer(TempPath(), 1024 * 1024, missing));
    // Nothing arrived, so the trailer lists the whole package as missing.
    EXPECT_EQ(Merge(missing), (Ranges{{0, 1024 * 1024 - 1}}));
}

TEST_F(MultiDownloaderTest, AKilledDownloadResumesFromItsLastCheckpoint) {
    // 40 MiB: the first 34 MiB go out at full speed, the rest slowly, so a 30 MB
    // checkpoint is on disk before the process is killed.
    auto fast = std::make_shared<std::atomic<bool>>(false);
    // Shared with the script, so the speed switch can depend on how much has been sent.
    auto served = std::make_shared<std::atomic<std::int64_t>>(0);
    // The first 34 MiB go at full speed, then 16 KiB every 500 ms, until fast is set for the
    // resume.
    const std::int64_t slowAfter = 34LL * 1024 * 1024;
    CPackageServer throttled(
        MakeBody(40 * 1024 * 1024),
        [fast, served, slowAfter](const ByteSlice&, int) {
            Answer answer;
            answer.blockDelayMs = 500;
            // Read on every block, so the switch to slow takes effect across all connections at
            // once.
            answer.fast = [fast, served, slowAfter] { return fast->load() || served->load() < slowAfter; };
            return answer;
        },
        served);
    ServePackage(throttled);
    const std::string& body = throttled.Body();
    const auto total = static_cast<std::int64_t>(body.size());
    const std::string url = server_.Url("/files/pkg.bin");

    CChildProcess child;
    // The shell silences the child's output, and exec replaces the shell, so the kill below hits
    // the fetch program; "$0" is the fetch path and "$@" its URL and folder.
    ASSERT_TRUE(child.Start({"/bin/sh", "-c", "exec \"$0\" \"$@\" >/dev/null", ZEL_FETCH_PATH, url, folder_},
                            {{"ZEL_MEM_AVAILABLE", std::to_string(kMem60)}}));
    // A trailer after the package bytes means a checkpoint was written.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    // A temporary file longer than the package has a trailer after the bytes, so a checkpoint was
    // written. The loop also stops if the child exits first.
    while (GetFileSize64(TempPath()) <= total && std::chrono::steady_clock::now() < until && !child.Wait(0)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // No checkpoint before the end means the kill would test nothing.
    ASSERT_GT(GetFileSize64(TempPath()), total) << "no checkpoint before the end";
    // SIGKILL gives the process no chance to write another trailer, so only the checkpoint's
    // remains.
    ASSERT_TRUE(child.Signal(SIGKILL));
    // The code the child-process wrapper reports for a death by SIGKILL.
    EXPECT_EQ(child.Wait(10000), 128 + SIGKILL);

    std::map<std::int64_t, std::int64_t> missing;
    // The checkpoint's trailer must still read back, listing some but not all of the package.
    ASSERT_TRUE(ns_ZOR::ReadResumeTrailer(TempPath(), total, missing));
    std::int64_t missingBytes = 0;
    for (const auto& [from, to] : missing) {
        missingBytes += to - from + 1;
    }
    EXPECT_GT(missingBytes, 0);
    EXPECT_LT(missingBytes, total);

    // Requests the killed process had sent may still be read by the server: the next run
    // asks by another path for the same file name.
    *fast = true;
    // Another path, since the killed process's requests may still be read by the server.
    ServePackage(throttled, "/again/pkg.bin");
    EXPECT_EQ(Download(server_.Url("/again/pkg.bin"), UpperMd5(body)), 0);
    ExpectFinalBytes(body);
    // The resume asks for exactly what the checkpoint listed as missing.
    EXPECT_EQ(RequestedUnion(server_.Requests(), "/again/pkg.bin", total), Merge(missing));
}

// ---- what arrives is kept, and only the server's bytes are called done ----

// Every byte of the temporary package outside its trailer's ranges must be the server's.
void ExpectTrailerTellsTheTruth(const std::string& tempPath, const std::string& body, Ranges* listed = nullptr) {
    // The temporary file is the package bytes followed by the trailer; only the first total bytes
    // are compared.
    const auto total = static_cast<std::int64_t>(body.size());
    std::map<std::int64_t, std::int64_t> missing;
    ASSERT_TRUE(ns_ZOR::ReadResumeTrailer(tempPath, total, missing));
    // The image is cut to the package length; the trailer after it is not compared.
    const std::string image = ReadFileText(tempPath).substr(0, body.size());
    ASSERT_EQ(image.size(), body.size());
    // Each span not listed as missing must hold the server's bytes exactly. Listed spans may hold
    // anything.
    for (const auto& [from, to] : Complement(Merge(missing), total)) {
        const auto first = static_cast<std::size_t>(from);
        const auto length = static_cast<std::size_t>(to - from + 1);
        EXPECT_TRUE(image.compare(first, length, body, first, length) == 0)
            << "bytes " << from << "-" << to << " are not listed as missing but differ from the server's";
    }
    // Hands the merged missing ranges back to a caller that wants to check them further.
    if (listed != nullptr) {
        *listed = Merge(missing);
    }
}

TEST_F(MultiDownloaderTest, AFailedWriteFailsItsRangeAndTheTrailerStillListsIt) {
    // A 4 MiB package in four ranges of 1 MiB, so the first range's bytes fill one buffer.
    SetMemory(kMem4); // four ranges of 1 MiB, buffers of 1 MiB
    const std::size_t size = 4 * 1024 * 1024;
    // Set once the task has finished, so the held ranges keep the attempt busy until the cancel.
    auto release = std::make_shared<std::atomic<bool>>(false);
    CPackageServer package(MakeBody(size), [release](const ByteSlice& slice, int) {
        Answer answer;
        // Every range but the first is held from its first byte, so only the first range arrives.
        if (slice.first != 0) {
            // The other ranges stay busy, so the task is cancelled mid-attempt.
            answer.holdAt = 0;
            answer.release = [release] { return release->load(); };
        }
        return answer;
    });
    ServePackage(package);
    auto shared = std::make_shared<CScriptedPackageFile::Shared>();
    shared->total = static_cast<std::int64_t>(size);
    // The first write at offset 0 fails, as with EIO or a quota.
    shared->failWrite = [shared = shared.get()](std::int64_t offset, std::int64_t) {
        // Only the first write at offset 0 fails; once failedWrites is 1, later writes there
        // succeed.
        return offset == 0 && shared->failedWrites == 0;
    };
    {
        CMultiDownloader task;
        task.SetObserver(&log_);
        // Every package file the task opens is scripted, sharing one record.
        task.SetPackageFileFactory([shared] { return std::make_unique<CScriptedPackageFile>(shared); });
        ASSERT_TRUE(task.Start(kTaskId, server_.Url("/files/pkg.bin"), folder_));
        // The first range's bytes have all arrived once (written or not).
        ASSERT_TRUE(zel_test_wait([&] {
            // failedWrites is read under the lock, as it is written.
            std::lock_guard<std::mutex> guard(shared->lock);
            // The write at 0 failed, and a whole range's worth of bytes has come in.
            return shared->failedWrites == 1 && task.Downloaded(false) >= 1024 * 1024;
        }));
        // Cancelled mid-attempt, so the trailer is written while the failed range is still
        // unsaved.
        task.Cancel();
        ASSERT_TRUE(log_.WaitFinished(kWaitMs));
        *release = true;
    }
    EXPECT_EQ(log_.Result(), 13);
    Ranges listed;
    ExpectTrailerTellsTheTruth(TempPath(), package.Body(), &listed);
    // The message reads front() only when the check fails, that is, when violations is not empty.
    EXPECT_TRUE(shared->violations.empty()) << shared->violations.front();

    // The next run resumes without a digest to lean on: only the bytes matter.
    log_.Reset();
    // A server with no script, so every byte comes at once; the missing part is served from
    // another path.
    CPackageServer plain(package.Body());
    ServePackage(plain, "/again/pkg.bin");
    // No digest, so only the bytes show that the failed range was fetched again.
    EXPECT_EQ(Download(server_.Url("/again/pkg.bin")), 0);
    ExpectFinalBytes(package.Body());
}

TEST_F(MultiDownloaderTest, EveryTrailerDescribesOnlyBytesAlreadyFlushed) {
    SetMemory(kMem4);
    // 34 MiB, so a checkpoint comes at 30 MiB.
    const std::size_t size = 34 * 1024 * 1024; // a checkpoint at 30 MiB, then a cancel
    // The first range stops at 512 KiB until release, so the download cannot finish before the
    // cancel.
    const std::int64_t heldAt = 512 * 1024;
    auto release = std::make_shared<std::atomic<bool>>(false);
    CPackageServer package(MakeBody(size), [release, heldAt](const ByteSlice& slice, int) {
        Answer answer;
        // Only the ranged GET from byte 0 is held.
        if (slice.first == 0) {
            answer.holdAt = static_cast<std::size_t>(heldAt);
            answer.release = [release] { return release->load(); };
        }
        return answer;
    });
    ServePackage(package);
    auto shared = std::make_shared<CScriptedPackageFile::Shared>();
    shared->total = static_cast<std::int64_t>(size);
    {
        CMultiDownloader task;
        task.SetObserver(&log_);
        task.SetPackageFileFactory([shared] { return std::make_unique<CScriptedPackageFile>(shared); });
        ASSERT_TRUE(task.Start(kTaskId, server_.Url("/files/pkg.bin"), folder_));
        // Waits for the first trailer, the checkpoint's, before cancelling.
        ASSERT_TRUE(zel_test_wait([&] {
            std::lock_guard<std::mutex> guard(shared->lock);
            return shared->trailers >= 1;
        }));
        // The cancel writes another trailer, which must also list only bytes not yet durable.
        task.Cancel();
        ASSERT_TRUE(log_.WaitFinished(kWaitMs));
        *release = true;
    }
    EXPECT_EQ(log_.Result(), 13);
    std::lock_guard<std::mutex> guard(shared->lock);
    // The checkpoint's trailer and the cancel's.
    EXPECT_GE(shared->trailers, 2) << "the checkpoint's and the cancel's";
    // Each trailer is preceded by a data flush that made its bytes durable.
    EXPECT_GE(shared->dataFlushes, shared->trailers);
    for (const std::string& violation : shared->violations) {
        ADD_FAILURE() << violation;
    }
    // Whatever the trailers said, the file on disk must agree with the last one.
    ExpectTrailerTellsTheTruth(TempPath(), package.Body());
}

TEST_F(MultiDownloaderTest, TheFileIsClosedOnlyAfterTheCheckpointHasEnded) {
    SetMemory(kMem4);
    const std::size_t size = 34 * 1024 * 1024; // a checkpoint at 30 MiB
    // The first range waits at 512 KiB until the checkpoint's flush has begun, so the
    // task cannot end before a checkpoint; then everything arrives.
    auto checkpointBegan = std::make_shared<std::atomic<bool>>(false);
    // The first range holds at 512 KiB until the checkpoint's flush has begun, so a checkpoint
    // must happen before the task can end.
    CPackageServer package(MakeBody(size), [checkpointBegan](const ByteSlice& slice, int) {
        Answer answer;
        if (slice.first == 0) {
            // Holding the first range keeps the package from being complete before the 30 MiB
            // checkpoint.
            answer.holdAt = 512 * 1024;
            answer.release = [checkpointBegan] { return checkpointBegan->load(); };
        }
        return answer;
    });
    ServePackage(package);
    auto shared = std::make_shared<CScriptedPackageFile::Shared>();
    shared->total = static_cast<std::int64_t>(size);
    // The checkpoint's flush lasts until the whole package is in the file and a
    // second more, or until the file is closed under it: a task that closed its file
    // without waiting for the checkpoint (a detached thread) is caught closing it.
    shared->holdDataFlush = [shared = shared.get(), checkpointBegan] {
        // Only the first data flush is held; exchange returns the old value, so later flushes
        // return at once.
        if (checkpointBegan->exchange(true)) {
            return;
        }
        // Taking the lock here works because holdDataFlush runs outside it.
        const auto closedOr = [shared] {
            std::lock_guard<std::mutex> guard(shared->lock);
            return shared->closes > 0;
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        // The hold lasts until the whole package is written (AllWritten takes the lock itself),
        // the file is closed, or two minutes pass.
        while (!shared->AllWritten() && !closedOr() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Then up to one more second for a close. A task that closes its file without waiting for
        // the checkpoint is caught with the flush still running.
        const auto grace = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (!closedOr() && std::chrono::steady_clock::now() < grace) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    {
        CMultiDownloader task;
        task.SetObserver(&log_);
        // With a digest, the final bytes are checked by the task as well.
        task.SetExpectedMd5(UpperMd5(package.Body()));
        task.SetPackageFileFactory([shared] { return std::make_unique<CScriptedPackageFile>(shared); });
        ASSERT_TRUE(task.Start(kTaskId, server_.Url("/files/pkg.bin"), folder_));
        ASSERT_TRUE(log_.WaitFinished(kWaitMs));
    }
    EXPECT_EQ(log_.Result(), 0);
    ExpectFinalBytes(package.Body());
    std::lock_guard<std::mutex> guard(shared->lock);
    // The hold ran, so the checkpoint's flush really overlapped the download.
    EXPECT_TRUE(checkpointBegan->load());
    // The checkpoint wrote its trailer into the open file.
    EXPECT_GE(shared->trailers, 1) << "the checkpoint wrote its trailer into the open file";
    EXPECT_GE(shared->closes, 1);
    for (const std::string& violation : shared->violations) {
        ADD_FAILURE() << violation;
    }
}

// The kernel reports a lost writeback once per descriptor and its next flush
// succeeds: the attempt whose flush failed must not be called done on its file.
TEST_F(MultiDownloaderTest, AFailedFlushDiscardsTheAttemptsFileAndTheNextAttemptIsRight) {
    SetMemory(kMem4);
    struct Case {
        const char* name;
        std::size_t size;
        bool checkpoint; // the first range waits until a checkpoint's data flush has begun
        int failDataFlushes;
        int failFlushes;
    };
    // One case fails the data flush of a checkpoint in a 34 MiB package; the other fails the full
    // flush before closing a 2 MiB package.
    const Case cases[] = {
        {"a checkpoint's data flush fails", 34 * 1024 * 1024, true, 1, 0},
        {"the flush before closing fails", 2 * 1024 * 1024 + 3, false, 0, 1},
    };
    for (const Case& c : cases) {
        // Set by the first data flush; in the checkpoint case, it frees the first range.
        auto flushBegan = std::make_shared<std::atomic<bool>>(false);
        const bool hold = c.checkpoint;
        CPackageServer package(MakeBody(c.size), [flushBegan, hold](const ByteSlice& slice, int) {
            Answer answer;
            // Only in the checkpoint case is the first range held, so the flush that fails is a
            // checkpoint's.
            if (hold && slice.first == 0) {
                answer.holdAt = 512 * 1024;
                answer.release = [flushBegan] { return flushBegan->load(); };
            }
            return answer;
        });
        // A path of its own for each case, so each case's requests are told apart.
        const std::string path = std::string("/") + (c.checkpoint ? "checkpoint" : "close") + "/pkg.bin";
        ServePackage(package, path);
        auto shared = std::make_shared<CScriptedPackageFile::Shared>();
        shared->total = static_cast<std::int64_t>(c.size);
        // Each count fails that many flushes of its kind, then flushes run for real.
        shared->failDataFlushes = c.failDataFlushes;
        shared->failFlushes = c.failFlushes;
        // Runs as every data flush begins, before a scripted failure is applied.
        shared->holdDataFlush = [flushBegan] { *flushBegan = true; };
        log_.Reset();
        // A final file left by the previous case must not count as this one's.
        std::remove(FinalPath().c_str());
        {
            CMultiDownloader task;
            task.SetObserver(&log_);
            task.SetPackageFileFactory([shared] { return std::make_unique<CScriptedPackageFile>(shared); });
            ASSERT_TRUE(task.Start(kTaskId, server_.Url(path), folder_)) << c.name;
            ASSERT_TRUE(log_.WaitFinished(kWaitMs)) << c.name;
        }
        // No digest: only the bytes tell whether the lost ones were fetched again.
        EXPECT_EQ(log_.Result(), 0) << c.name;
        ExpectFinalBytes(package.Body());
        // The attempt whose flush failed ends with 9, and the next attempt succeeds.
        EXPECT_EQ(log_.AttemptEnds(), (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 9}, {1, 0}})) << c.name;
        std::lock_guard<std::mutex> guard(shared->lock);
        // Exactly one flush failed, the scripted one.
        EXPECT_EQ(shared->failedFlushes, 1) << c.name;
        for (const std::string& violation : shared->violations) {
            ADD_FAILURE() << c.name << ": " << violation;
        }
    }
}

TEST_F(MultiDownloaderTest, AContentRangeOfAnotherPackageSizeIsNeverStitchedIn) {
    TestRoute route;
    route.body = MakeBody(2 * 1024 * 1024 + 5);
    // The first three requests report another package size in their Content-Range.
    route.fault.wrongTotalRequests = 3; // the package changed on the server meanwhile
    server_.SetRoute("/files/pkg.bin", route);
    // No digest: the bytes must be right by themselves.
    EXPECT_EQ(Download(server_.Url("/files/pkg.bin")), 0);
    // No digest is set, so the bytes alone must be right.
    ExpectFinalBytes(route.body);
}

TEST_F(MultiDownloaderTest, RangedRequestsAreHttp11SoAServerHonouringRangeOnlyThereSplitsAtOnce) {
    TestRoute route;
    route.body = MakeBody(3 * 1024 * 1024 + 11);
    // The route honours Range only in HTTP/1.1 requests.
    route.rangesOnlyHttp11 = true;
    server_.SetRoute("/files/pkg.bin", route);
    EXPECT_EQ(Download(server_.Url("/files/pkg.bin"), UpperMd5(route.body)), 0);
    ExpectFinalBytes(route.body);
    EXPECT_EQ(log_.AttemptEnds(), (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 0}}));
    std::size_t ranged = 0;
    for (const TestRequest& request : server_.Requests()) {
        if (request.method == "GET" && !request.range.empty()) {
            // Every ranged GET is HTTP/1.1, so the range mode held from the start and one attempt
            // was enough.
            EXPECT_EQ(request.version, "HTTP/1.1") << request.range;
            ++ranged;
        }
    }
    // 24 ranged GETs for 3 MiB: no range was re-fetched or split.
    EXPECT_EQ(ranged, 24u);
}

TEST_F(MultiDownloaderTest, AServerStallingEverySecondRequestStillGetsTheDownloadDone) {
    TestRoute route;
    route.body = MakeBody(8 * 1024 * 1024 + 3);
    route.fault.stallEverySecondMs = 300; // half the body, a stall, then the connection closes
    server_.SetRoute("/files/pkg.bin", route);
    EXPECT_EQ(Download(server_.Url("/files/pkg.bin"), UpperMd5(route.body)), 0);
    ExpectFinalBytes(route.body);
    // No attempt lost its bytes: the last failing range was fetched again instead.
    EXPECT_EQ(log_.AttemptEnds(), (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 0}}));
    // The closed ranges asked for add up to less than twice the package, so failing ranges resumed
    // from their missing bytes instead of starting over.
    EXPECT_LT(RequestedRangeBytesOf(server_, "/files/pkg.bin"), 2 * static_cast<std::int64_t>(route.body.size()));
}

TEST_F(MultiDownloaderTest, AFailedAttemptKeepsItsRangesAndTheNextOneFetchesOnlyTheRest) {
    SetMemory(kMem4);
    const std::size_t size = 4 * 1024 * 1024;
    // The first attempt: the range at 0 arrives, every other GET of it fails.
    auto firstAttempt = std::make_shared<std::atomic<bool>>(true);
    // During the first attempt, every GET other than the range at 0 gets 503.
    CPackageServer package(MakeBody(size), [firstAttempt](const ByteSlice& slice, int) {
        Answer answer;
        // After the first attempt ends, every range is served.
        if (*firstAttempt && slice.first != 0) {
            answer.status = 503;
        }
        return answer;
    });
    ServePackage(package);
    // Cleared on the download thread as the first attempt ends, before the next attempt asks for
    // anything.
    log_.SetHook([firstAttempt](const DownloadEvent& event) {
        if (event.type == ns_ZOR::kEventAttemptEnd) {
            *firstAttempt = false;
        }
    });
    EXPECT_EQ(Download(server_.Url("/files/pkg.bin"), UpperMd5(package.Body())), 0);
    ExpectFinalBytes(package.Body());
    const auto ends = log_.AttemptEnds();
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[0].first, 0);
    EXPECT_NE(ends[0].second, 0);
    // The second attempt succeeded.
    EXPECT_EQ(ends[1], (std::pair<std::int64_t, std::int64_t>{1, 0}));
    // After the first attempt only the three failed ranges were asked for again.
    const std::vector<TestRequest> requests = server_.Requests();
    // The index just after the first GET of the first range.
    std::size_t secondStart = 0;
    std::size_t gets = 0;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        // Only the first GET of that range sets secondStart; gets keeps counting but does not move
        // it.
        if (requests[i].method == "GET" && requests[i].range == "bytes=0-1048575" && ++gets == 1) {
            secondStart = i + 1;
        }
    }
    for (std::size_t i = secondStart; i < requests.size(); ++i) {
        std::pair<std::int64_t, std::int64_t> range;
        // Every ranged GET after the first range was asked must start at 1 MiB or later. This
        // covers the failed GETs of the first attempt, which also start there.
        if (requests[i].method == "GET" && RangeOf(requests[i].range, static_cast<std::int64_t>(size), range)) {
            // The first range was kept from the first attempt and never asked for again.
            EXPECT_GE(range.first, 1024 * 1024) << requests[i].range << ": the first range is kept";
        }
    }
}

TEST_F(MultiDownloaderTest, AResumeStartsAtMostTheAttemptsConnectionsAtOnce) {
    SetMemory(kMem4); // four connections
    const std::int64_t total = 4 * 1024 * 1024;
    CPackageServer package(MakeBody(static_cast<std::size_t>(total)));
    ServePackage(package);
    Ranges missing;
    // 100 holes of 10 KiB, one every 40 KiB, so the resume has far more missing ranges than
    // connections.
    for (std::int64_t k = 0; k < 100; ++k) {
        // Hole k runs from k × 40960 to k × 40960 + 10239.
        missing.emplace_back(k * 40960, k * 40960 + 10239);
    }
    // The holes are zeroed and the rest holds the server's bytes, so only a resume that fills
    // every hole matches the digest.
    std::string image = package.Body();
    for (const auto& [from, to] : missing) {
        std::fill(image.begin() + from, image.begin() + to + 1, '\0');
    }
    // The package part plus a trailer listing the holes.
    WriteFileText(TempPath(), image + ns_ZOR::EncodeResumeTrailer(missing));
    EXPECT_EQ(Download(server_.Url("/files/pkg.bin"), UpperMd5(package.Body())), 0);
    ExpectFinalBytes(package.Body());
    // The resume asks for exactly the 100 holes.
    EXPECT_EQ(RequestedUnion(server_.Requests(), "/files/pkg.bin", total), Merge(missing));
    // The connections started before the attempt began are the attempt's four.
    std::size_t startedBeforeRetry = 0;
    // Events are read up to the first retry.
    for (const DownloadEvent& event : log_.Events()) {
        if (event.type == ns_ZOR::kEventRetry) {
            break;
        }
        startedBeforeRetry += event.type == ns_ZOR::kEventRangeStarted ? 1 : 0;
    }
    // Only four ranges started before the retry, as many as the attempt's connections, even with
    // 100 waiting.
    EXPECT_EQ(startedBeforeRetry, 4u);
    // One start for each hole.
    EXPECT_EQ(log_.OfType(ns_ZOR::kEventRangeStarted).size(), 100u);
}

// Progress counts each byte of the package once, however often its range was
// fetched: a dropped connection resumes from its first missing byte, and a range
// whose write failed is fetched again from its first unsaved byte.
TEST_F(MultiDownloaderTest, ProgressNeverExceedsThePackageAfterRestartsAndEndsAtItsSize) {
    struct Case {
        const char* name;
        bool dropFirstRange;
        bool failFirstWrite;
    };
    const Case cases[] = {
        {"dropped connection", true, false},
        {"failed write", false, true},
    };
    SetMemory(kMem4); // four ranges of 1 MiB, buffers of 1 MiB
    const std::size_t size = 4 * 1024 * 1024;
    // Numbers the cases, giving each one its own path and its own package.
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log_.Reset();
        const std::string path = "/round" + std::to_string(++round) + "/pkg.bin";
        // Starts as already dropped when the case does not drop, so no GET is cut.
        auto dropped = std::make_shared<std::atomic<bool>>(!c.dropFirstRange);
        // A seed of its own for each round, so one round's package cannot pass for another's.
        CPackageServer package(MakeBody(size, 77u + static_cast<std::uint32_t>(round)),
                               [dropped](const ByteSlice& slice, int) {
                                   Answer answer;
                                   // exchange returns the old value, so only the first GET of
                                   // range 0 drops, after 700 KiB.
                                   if (slice.first == 0 && !dropped->exchange(true)) {
                                       answer.dropAfter = 700 * 1024;
                                   }
                                   return answer;
                               });
        ServePackage(package, path);
        auto shared = std::make_shared<CScriptedPackageFile::Shared>();
        shared->total = static_cast<std::int64_t>(size);
        if (c.failFirstWrite) {
            // Only the first write at offset 0 fails, in the failed-write case.
            shared->failWrite = [shared = shared.get()](std::int64_t offset, std::int64_t) {
                return offset == 0 && shared->failedWrites == 0;
            };
        }
        {
            CMultiDownloader task;
            task.SetObserver(&log_);
            task.SetExpectedMd5(UpperMd5(package.Body()));
            task.SetPackageFileFactory([shared] { return std::make_unique<CScriptedPackageFile>(shared); });
            ASSERT_TRUE(task.Start(kTaskId, server_.Url(path), folder_));
            ASSERT_TRUE(log_.WaitFinished(kWaitMs));
        }
        EXPECT_EQ(log_.Result(), 0);
        ExpectFinalBytes(package.Body());
        // The first range (the first MiB) was asked for more than once.
        std::size_t firstRangeGets = 0;
        // A ranged GET of this path starting in the first MiB; the bool from the check adds 0 or
        // 1.
        for (const TestRequest& request : server_.Requests()) {
            std::pair<std::int64_t, std::int64_t> range;
            firstRangeGets += request.method == "GET" && request.path == path &&
                              RangeOf(request.range, static_cast<std::int64_t>(size), range) &&
                              range.first < 1024 * 1024;
        }
        // The first range was fetched more than once, by the drop or by the failed write.
        EXPECT_GE(firstRangeGets, 2u);
        const std::vector<DownloadEvent> progress = log_.OfType(ns_ZOR::kEventProgress);
        ASSERT_FALSE(progress.empty());
        // Progress reports the package size as total, and never more than the package as
        // downloaded.
        for (const DownloadEvent& event : progress) {
            EXPECT_EQ(event.total, static_cast<std::int64_t>(size));
            EXPECT_LE(event.downloaded, static_cast<std::int64_t>(size));
        }
        // Progress ends exactly at the package size.
        EXPECT_EQ(progress.back().downloaded, static_cast<std::int64_t>(size));
    }
}

} // namespace
