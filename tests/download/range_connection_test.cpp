// Range connections against the in-process server: which responses may write into
// the package (ranges honoured, whole file, shifted ranges, error pages, 416), the
// write buffer, a lowered range end, cancellation, and the parsing helpers.
#include "download/range_connection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <httplib.h>
#include <mutex>
#include <thread>
#include <vector>

#include "net/curl_global.h"
#include "tests/support/test_http_server.h"

namespace {

using ns_ZOR::ConnectionState;
using ns_ZOR::RangeConnection;

// Fills the body from a fixed-seed xorshift sequence (shifts 13, 17, 5). Every test and every run
// therefore serves the same bytes, and a byte landing at the wrong offset shows up as a mismatch
// in Slice.
std::string MakeBody(std::size_t size) {
    std::string body(size, '\0');
    std::uint32_t x = 2463534242u;
    for (char& c : body) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x & 0xFF);
    }
    return body;
}

// Keeps what a connection writes: a package image and every call.
class CMemoryWriter : public ns_ZOR::IFileWriter {
public:
    // image_ holds the package bytes and written_ marks which offsets an accepted call has
    // touched. Both start at size, so an offset maps straight onto an index.
    explicit CMemoryWriter(std::size_t size) : image_(size, '\0'), written_(size, false) {}

    // Each call is logged in calls_ before the bounds check, so Calls counts refused writes too. A
    // write reaching past the image sets outside_ and returns 0 without copying. An accepted write
    // copies the bytes, marks each one and returns the full size.
    std::int64_t Write(std::int64_t offset, std::int64_t size, const void* data) override {
        std::lock_guard<std::mutex> guard(lock_);
        calls_.push_back({offset, size});
        if (offset < 0 || offset + size > static_cast<std::int64_t>(image_.size())) {
            outside_ = true;
            return 0;
        }
        std::memcpy(&image_[static_cast<std::size_t>(offset)], data, static_cast<std::size_t>(size));
        for (std::int64_t i = 0; i < size; ++i) {
            written_[static_cast<std::size_t>(offset + i)] = true;
        }
        return size;
    }

    // The bytes written, in offset order; true only when exactly [first, last] was written.
    bool WroteExactly(std::int64_t first, std::int64_t last) const {
        std::lock_guard<std::mutex> guard(lock_);
        // Walks the whole image and fails on any byte inside [first, last] left unwritten or any
        // byte outside it touched. For WroteExactly(3, 200002) on a 256 KiB image, offsets 0 to 2
        // and 200003 onward must stay untouched. Overlapping writes leave the same flags as one
        // write, so only coverage is checked, not how often a byte was written.
        for (std::size_t i = 0; i < written_.size(); ++i) {
            const bool inside = static_cast<std::int64_t>(i) >= first && static_cast<std::int64_t>(i) <= last;
            if (written_[i] != inside) {
                return false;
            }
        }
        // A refused out-of-bounds call leaves no flag behind, so outside_ is what makes it fail
        // the check even when the flags all match.
        return !outside_;
    }
    std::string Slice(std::int64_t first, std::int64_t last) const {
        std::lock_guard<std::mutex> guard(lock_);
        // Both ends are inclusive: Slice(1000, 1099) returns 100 bytes.
        return image_.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(last - first + 1));
    }
    std::size_t Calls() const {
        std::lock_guard<std::mutex> guard(lock_);
        return calls_.size();
    }
    bool NothingWritten() const {
        std::lock_guard<std::mutex> guard(lock_);
        return calls_.empty();
    }

private:
    mutable std::mutex lock_;
    std::string image_;
    std::vector<bool> written_;
    std::vector<std::pair<std::int64_t, std::int64_t>> calls_;
    bool outside_ = false;
};

// Polls done every 5 ms and returns false once timeoutMs has passed, so a hung transfer ends the
// wait instead of the test run.
bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class RangeConnectionTest : public ::testing::Test {
protected:
    // The last valid offset is 262143, and the table cases below measure their offsets against it.
    static constexpr std::size_t kSize = 256 * 1024;

    // Clears the variable in the test process, so each test runs without it whatever environment
    // the binary was started in.
    void SetUp() override { ::unsetenv("ZEL_CA_BUNDLE"); }

    // Serves body_ with a default TestFault; tests copy this route and set fault fields on it to
    // get a misbehaving server.
    TestRoute DataRoute() const {
        TestRoute route;
        route.body = body_;
        return route;
    }

    // Starts a connection for [from, to] of path and waits for its thread to end.
    std::unique_ptr<RangeConnection> Fetch(const std::string& path, std::int64_t from, std::int64_t to,
                                           CMemoryWriter& writer, std::int64_t buffer = 1 << 20) {
        // The range is inclusive, and a to of -1 leaves its end open. Join blocks until the
        // transfer ends, so every check after Fetch sees a finished connection.
        auto connection = std::make_unique<RangeConnection>();
        EXPECT_TRUE(connection->Setup(server_.Url(path), from, to, "", "/unused"));
        connection->SetTarget(static_cast<std::int64_t>(body_.size()), buffer, &writer);
        EXPECT_TRUE(connection->Start());
        connection->Join();
        return connection;
    }

    // Declared first, so it is constructed before server_ and any connection, and destroyed after
    // them.
    CCurlGlobal curl_;
    CTestHttpServer server_;
    const std::string body_ = MakeBody(kSize);
};

TEST_F(RangeConnectionTest, OnlyAnAnswerForExactlyTheRequestedBytesReachesTheFile) {
    const std::int64_t last = static_cast<std::int64_t>(kSize) - 1;
    struct Case {
        const char* name;
        TestFault fault;
        std::int64_t from;
        std::int64_t to;
        ConnectionState state;
        bool rejected;
        int status;
    };
    TestFault none;
    TestFault ignoreRange;
    ignoreRange.ignoreRange = true;
    TestFault shifted;
    shifted.contentRangeShift = 10;
    TestFault errorPage;
    errorPage.failFirstRequests = 1;
    errorPage.failStatus = 503;
    // Only a plain ranged answer, or a 200 for the whole file asked from offset 0, may succeed. A
    // 200 or a shifted Content-Range for any other request fails with RangeRejected set. An error
    // page or a 416 fails without it.
    const Case cases[] = {
        {"range honoured", none, 100000, 199999, ConnectionState::Succeeded, false, 206},
        {"whole file from 0", none, 0, -1, ConnectionState::Succeeded, false, 206},
        {"range to the end", none, 5000, -1, ConnectionState::Succeeded, false, 206},
        {"200 for a range", ignoreRange, 100000, 199999, ConnectionState::Failed, true, 200},
        {"200 for a range to the end", ignoreRange, 5000, -1, ConnectionState::Failed, true, 200},
        {"200 for the whole file", ignoreRange, 0, -1, ConnectionState::Succeeded, false, 200},
        {"shifted content-range", shifted, 100000, 199999, ConnectionState::Failed, true, 206},
        {"shifted whole-file answer", shifted, 0, -1, ConnectionState::Failed, true, 206},
        {"error page", errorPage, 100000, 199999, ConnectionState::Failed, false, 503},
        {"error page for the whole file", errorPage, 0, -1, ConnectionState::Failed, false, 503},
        {"416 beyond the end", none, last + 10, last + 20, ConnectionState::Failed, false, 416},
    };
    for (const Case& c : cases) {
        TestRoute route = DataRoute();
        route.fault = c.fault;
        server_.SetRoute("/data", route);
        CMemoryWriter writer(kSize);
        auto connection = Fetch("/data", c.from, c.to, writer);
        EXPECT_EQ(connection->State(), c.state) << c.name;
        EXPECT_EQ(connection->RangeRejected(), c.rejected) << c.name;
        EXPECT_EQ(connection->HttpStatus(), c.status) << c.name;
        if (c.state == ConnectionState::Succeeded) {
            // Open ends resolve to the last offset. For "range to the end", end is 262143 and
            // Saved must be 262143 - 5000 + 1 = 257144.
            const std::int64_t end = c.to < 0 ? last : c.to;
            EXPECT_TRUE(writer.WroteExactly(c.from, end)) << c.name;
            EXPECT_EQ(writer.Slice(c.from, end),
                      body_.substr(static_cast<std::size_t>(c.from), static_cast<std::size_t>(end - c.from + 1)))
                << c.name;
            EXPECT_EQ(connection->Saved(), end - c.from + 1) << c.name;
            EXPECT_EQ(connection->Remaining(), 0) << c.name;
        } else {
            // A failed case must not reach the writer at all, and it reports kResultReceiveFailed
            // whatever status caused the failure.
            EXPECT_TRUE(writer.NothingWritten()) << c.name;
            EXPECT_EQ(connection->Saved(), 0) << c.name;
            EXPECT_EQ(connection->FailResult(), ns_ZOR::kResultReceiveFailed) << c.name;
        }
    }
}

TEST_F(RangeConnectionTest, BytesPastTheRangeEndAreRefusedAndTheRangeStillSucceeds) {
    // A server that answers every range up to the end of the file.
    const std::string body = body_;
    server_.SetHandler("/to-end", [body](const httplib::Request& request, httplib::Response& response) {
        const std::string range = request.get_header_value("Range");
        // Skips the six characters of "bytes=" and reads only the first offset. The requested end
        // is ignored, and the answer runs from first to the body's last byte.
        const std::size_t first = std::strtoull(range.c_str() + 6, nullptr, 10);
        response.status = 206;
        response.set_header("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(body.size() - 1) +
                                                 "/" + std::to_string(body.size()));
        response.set_content(body.substr(first), "application/octet-stream");
    });
    CMemoryWriter writer(kSize);
    // Asking for 1000..1099 gets 262144 - 1000 = 261144 bytes back, of which only 100 may land.
    // The connection still ends Succeeded, because the requested range was filled.
    auto connection = Fetch("/to-end", 1000, 1099, writer);
    EXPECT_EQ(connection->State(), ConnectionState::Succeeded);
    EXPECT_EQ(connection->CurlResult(), 23); // CURLE_WRITE_ERROR: the refused excess
    EXPECT_TRUE(writer.WroteExactly(1000, 1099));
    EXPECT_EQ(writer.Slice(1000, 1099), body_.substr(1000, 100));
}

TEST_F(RangeConnectionTest, TheBufferBatchesWritesAndEveryBufferSizeLandsTheSameBytes) {
    server_.SetRoute("/data", DataRoute());
    struct Case {
        std::int64_t buffer;
        std::size_t maxCalls;
    };
    // Each case bounds the writer calls for the 200,000 bytes of range 3..200002. The last bound
    // is 200,000 divided by kWriteBatchBytes, rounded up: the fewest calls that writes of at most
    // that size need.
    const Case cases[] = {
        {1000, kSize}, // blocks larger than the buffer go straight out
        {65536, 8},    // 200,000 bytes in blocks of about 64 KiB
        {150000, 2},   // a buffer below the write batch: 200,000 bytes in two writes
        // A larger buffer batches no more than kWriteBatchBytes at a time.
        {1 << 20, static_cast<std::size_t>((200000 + ns_ZOR::kWriteBatchBytes - 1) / ns_ZOR::kWriteBatchBytes)},
    };
    for (const Case& c : cases) {
        CMemoryWriter writer(kSize);
        auto connection = Fetch("/data", 3, 200002, writer, c.buffer);
        EXPECT_EQ(connection->State(), ConnectionState::Succeeded) << c.buffer;
        EXPECT_TRUE(writer.WroteExactly(3, 200002)) << c.buffer;
        EXPECT_EQ(writer.Slice(3, 200002), body_.substr(3, 200000)) << c.buffer;
        // Only an upper bound is checked, so fewer calls also pass. The bytes and their coverage
        // must match for every buffer size.
        EXPECT_LE(writer.Calls(), c.maxCalls) << c.buffer;
    }
}

TEST_F(RangeConnectionTest, RedirectedRangesAreCheckedOnTheFinalAnswer) {
    server_.SetRoute("/data", DataRoute());
    // /moved answers with a redirect to /data. The bytes at 1000..1999 must therefore come from
    // the final answer, and EffectiveUrl must name /data.
    server_.SetRedirect("/moved", server_.Url("/data"));
    CMemoryWriter writer(kSize);
    auto connection = Fetch("/moved", 1000, 1999, writer);
    EXPECT_EQ(connection->State(), ConnectionState::Succeeded);
    EXPECT_EQ(connection->EffectiveUrl(), server_.Url("/data"));
    EXPECT_TRUE(writer.WroteExactly(1000, 1999));
    EXPECT_EQ(writer.Slice(1000, 1999), body_.substr(1000, 1000));
}

// The server pauses after 64 KiB, so the test acts while the transfer is mid-range.
class PausedRangeTest : public RangeConnectionTest {
protected:
    void SetUp() override {
        RangeConnectionTest::SetUp();
        TestRoute route = DataRoute();
        // After 65,536 bytes the server holds the answer for 3,000 ms. This gives the test time to
        // call ShrinkEnd or Cancel while the range is unfinished.
        route.fault.stallAfterBytes = 65536;
        route.fault.stallMs = 3000;
        server_.SetRoute("/slow", route);
    }

    std::unique_ptr<RangeConnection> StartAndWaitForPause(CMemoryWriter& writer, std::int64_t from, std::int64_t to) {
        auto connection = std::make_unique<RangeConnection>();
        EXPECT_TRUE(connection->Setup(server_.Url("/slow"), from, to, "", "/unused"));
        connection->SetTarget(static_cast<std::int64_t>(kSize), 1 << 20, &writer);
        EXPECT_TRUE(connection->Start());
        // Waits up to 20 s for the first 65,536 bytes. The connection is returned still running,
        // so the caller must Join it.
        EXPECT_TRUE(WaitFor([&] { return connection->Received() >= 65536; }, 20000));
        return connection;
    }
};

TEST_F(PausedRangeTest, ALoweredEndStopsTheRangeThereAndNothingBeyondIsWritten) {
    CMemoryWriter writer(kSize);
    auto connection = StartAndWaitForPause(writer, 0, 199999);
    // The end is lowered while 65,536 bytes are in. When the pause ends the server keeps sending,
    // but the range must stop at 99999 with nothing past it written.
    connection->ShrinkEnd(99999);
    connection->Join();
    EXPECT_EQ(connection->State(), ConnectionState::Succeeded);
    EXPECT_EQ(connection->EffectiveEnd(), 99999);
    EXPECT_TRUE(writer.WroteExactly(0, 99999));
    EXPECT_EQ(writer.Slice(0, 99999), body_.substr(0, 100000));
}

TEST_F(PausedRangeTest, ACancelledRangeStopsAndWritesWhatItHadBuffered) {
    CMemoryWriter writer(kSize);
    auto connection = StartAndWaitForPause(writer, 0, 199999);
    // With a 1 MiB buffer, the 65,536 bytes received so far are still held by the connection, not
    // yet handed to the writer.
    EXPECT_TRUE(writer.NothingWritten()); // still in the buffer
    connection->Cancel();
    connection->Join();
    EXPECT_EQ(connection->State(), ConnectionState::Cancelled);
    // Cancelling hands the buffered bytes to the writer, so everything received is saved
    // contiguously from offset 0.
    EXPECT_EQ(connection->Saved(), connection->Received());
    EXPECT_TRUE(writer.WroteExactly(0, connection->Saved() - 1));
    EXPECT_EQ(writer.Slice(0, 65535), body_.substr(0, 65536));
    // A final state stays: nothing turns it back.
    connection->Cancel();
    // Resume returns false, and neither it nor the second Cancel moves the state off Cancelled.
    EXPECT_FALSE(connection->Resume());
    EXPECT_EQ(connection->State(), ConnectionState::Cancelled);
}

TEST(RangeConnectionTexts, ResolveEntriesPinTheUsualPortsAndTheUrlsOwnPort) {
    struct Case {
        const char* url;
        const char* address;
        std::vector<std::string> entries;
    };
    // Ports 443 and 80 are pinned in every case that yields entries. The URL's own port is added
    // only when it is neither, so an explicit :80 gives two entries. User info and a query do not
    // end up in the host. An empty address, or a URL without a scheme, gives no entries.
    const Case cases[] = {
        {"http://dl.example.com/a/pkg.exe", "10.1.2.3", {"dl.example.com:443:10.1.2.3", "dl.example.com:80:10.1.2.3"}},
        {"https://dl.example.com:8443/pkg",
         "10.1.2.3",
         {"dl.example.com:443:10.1.2.3", "dl.example.com:80:10.1.2.3", "dl.example.com:8443:10.1.2.3"}},
        {"http://dl.example.com:80/pkg", "1.2.3.4", {"dl.example.com:443:1.2.3.4", "dl.example.com:80:1.2.3.4"}},
        {"http://user@dl.example.com:8080?x=1",
         "1.2.3.4",
         {"dl.example.com:443:1.2.3.4", "dl.example.com:80:1.2.3.4", "dl.example.com:8080:1.2.3.4"}},
        {"http://dl.example.com/pkg", "", {}},
        {"no scheme at all", "1.2.3.4", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ns_ZOR::ResolveEntries(c.url, c.address), c.entries) << c.url;
    }
}

TEST(RangeConnectionTexts, ContentRangeIsReadOnlyFromAWellFormedValue) {
    struct Case {
        const char* value;
        bool ok;
        std::int64_t first;
        std::int64_t total;
    };
    // Accepted forms include surrounding spaces, a capitalised unit, offsets above 32 bits, and
    // "*" as the total, read as -1. Rejected forms include a missing or malformed first-last pair,
    // an end below the start, a missing total or one with trailing junk, an empty value, and
    // numbers too large for std::int64_t.
    const Case cases[] = {
        {"bytes 0-9/10", true, 0, 10},
        {"bytes 5000000000-5000000099/6000000000", true, 5000000000LL, 6000000000LL},
        {"  Bytes 17-20/*  ", true, 17, -1},
        {"bytes */10", false, 0, 0},
        {"bytes -5/10", false, 0, 0},
        {"items 0-9/10", false, 0, 0},
        {"bytes 12", false, 0, 0},
        {"bytes 0-9", false, 0, 0},
        {"bytes 9-0/10", false, 0, 0},
        {"bytes 0-9/10x", false, 0, 0},
        {"bytes 0-9/", false, 0, 0},
        {"", false, 0, 0},
        {"bytes 99999999999999999999-1/2", false, 0, 0},
        {"bytes 0-1/99999999999999999999", false, 0, 0},
    };
    for (const Case& c : cases) {
        // Starting both outputs at -7 shows whether a succeeding parse really wrote them. Outputs
        // of failing cases are not checked.
        std::int64_t first = -7;
        std::int64_t total = -7;
        EXPECT_EQ(ns_ZOR::ParseContentRange(c.value, first, total), c.ok) << c.value;
        if (c.ok) {
            EXPECT_EQ(first, c.first) << c.value;
            EXPECT_EQ(total, c.total) << c.value;
        }
    }
}

} // namespace
