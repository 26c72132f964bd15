// The test server's ranges and faults, seen through the request helper, so the
// download tests that rely on them rest on checked behaviour.
#include "tests/support/test_http_server.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "net/curl_global.h"
#include "net/curl_request.h"

namespace {

// Each case reinstalls /f with its own fault and range support. It then requests with header
// capture on, so the status line and Content-Range can be checked.
TEST(TestHttpServer, AnswersRangesAndFaultsAsScripted) {
    CCurlGlobal curl;
    CTestHttpServer server;
    const std::string body = "0123456789";
    struct Case {
        const char* name;
        TestFault fault;
        bool ranges;
        std::string range;
        std::string status;       // start of the status line
        std::string contentRange; // expected Content-Range line, empty: none
        std::string received;
        int code;
    };
    TestFault none;
    TestFault ignore;
    ignore.ignoreRange = true;
    TestFault drop;
    drop.dropAfterBytes = 4;
    TestFault shift;
    shift.contentRangeShift = -2;
    TestFault fail;
    fail.failFirstRequests = 1;
    fail.failStatus = 503;
    const Case cases[] = {
        {"range", none, true, "bytes=2-5", "HTTP/1.1 206", "Content-Range: bytes 2-5/10", "2345", 0},
        {"open range", none, true, "bytes=7-", "HTTP/1.1 206", "Content-Range: bytes 7-9/10", "789", 0},
        {"suffix range", none, true, "bytes=-3", "HTTP/1.1 206", "Content-Range: bytes 7-9/10", "789", 0},
        {"past the end", none, true, "bytes=10-", "HTTP/1.1 416", "Content-Range: bytes */10", "", 0},
        {"no range support", none, false, "bytes=2-5", "HTTP/1.1 200", "", body, 0},
        {"ignored range", ignore, true, "bytes=2-5", "HTTP/1.1 200", "", body, 0},
        {"dropped", drop, true, "", "HTTP/1.1 200", "", "0123", CURLE_PARTIAL_FILE},
        {"shifted", shift, true, "bytes=4-5", "HTTP/1.1 206", "Content-Range: bytes 2-5/10", "2345", 0},
        {"error first", fail, true, "bytes=2-5", "HTTP/1.1 503", "", "<html>error 503</html>", 0},
    };
    for (const Case& c : cases) {
        TestRoute route;
        route.body = body;
        route.ranges = c.ranges;
        route.fault = c.fault;
        server.SetRoute("/f", route);
        std::vector<std::string> headers;
        if (!c.range.empty()) {
            headers.push_back("Range: " + c.range);
        }
        int code = -1;
        const std::string url = server.Url("/f");
        // The two flags match Fetch with capture: the answer includes the header block.
        const std::string text = CurlRequest(Get, std::wstring(url.begin(), url.end()), headers, false, true, "", code);
        EXPECT_EQ(code, c.code) << c.name;
        EXPECT_EQ(text.rfind(c.status, 0), 0u) << c.name << ": " << text;
        if (c.contentRange.empty()) {
            EXPECT_EQ(text.find("Content-Range:"), std::string::npos) << c.name;
        } else {
            EXPECT_NE(text.find(c.contentRange + "\r\n"), std::string::npos) << c.name << ": " << text;
        }
        const auto end = text.find("\r\n\r\n");
        ASSERT_NE(end, std::string::npos) << c.name;
        // The body of a 416 is not part of the script, so it is left unchecked.
        if (c.status != "HTTP/1.1 416") {
            EXPECT_EQ(text.substr(end + 4), c.received) << c.name;
        }
    }
    // The server records the Range header of each request. The last request sent is the "error
    // first" case's.
    EXPECT_EQ(server.Requests().back().range, "bytes=2-5");
}

} // namespace
