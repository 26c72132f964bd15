// One POST of a batch: what reaches the server, and how each kind of failure
// comes back.
#include "analytics/client/http_post_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <httplib.h>
#include <mutex>

#include "net/curl_global.h"
#include "tests/support/test_certificates.h"
#include "tests/analytics/client/analytics_test_routes.h"
#include "tests/support/test_http_server.h"

using namespace qm_analytics;

namespace {

class HttpPostClientTest : public testing::Test {
protected:
    // Clearing the variable before and after each test keeps every test on the system trust store
    // unless it sets the variable itself. It also stops a value from leaking into later tests.
    void SetUp() override { ::unsetenv("ZEL_CA_BUNDLE"); }
    void TearDown() override { ::unsetenv("ZEL_CA_BUNDLE"); }

    CCurlGlobal curl_;
};

} // namespace

TEST_F(HttpPostClientTest, PostsTheBodyAsItIsWithTheLibraryUserAgentAndNoExtraHeaders) {
    CTestHttpServer server;
    server.SetRoute("/sa", Answer(200, "ok"));
    // Larger than a library's own first send buffer, and below the 8 KiB the
    // test server takes in a form body.
    const std::string body = "data_list=" + std::string(8000, 'A') + "%2B%3D&gzip=1";
    // The body's "%2B%3D" must arrive exactly as written, which shows the body is sent without
    // being re-encoded.
    const HttpAnswer answer = HttpPostClient().Post(server.Url("/sa?project=p"), body);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "ok");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const TestRequest& request = requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/sa");
    EXPECT_EQ(request.body, body);
    EXPECT_EQ(request.headers.at("User-Agent"), "QmAnalytics CPP SDK 0.8");
    // Only the library's defaults: a form body, its length, the host.
    EXPECT_EQ(request.headers.at("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(request.headers.at("Content-Length"), std::to_string(body.size()));
    // No Expect header, so the body goes out without waiting for a 100 Continue reply.
    EXPECT_EQ(request.headers.count("Expect"), 0u);
    for (const auto& [name, value] : request.headers) {
        // Names starting with REMOTE_ or LOCAL_ are connection details added on the server side,
        // not headers the client sent.
        const bool known = name == "Host" || name == "Accept" || name == "User-Agent" || name == "Content-Type" ||
                           name == "Content-Length" || name.rfind("REMOTE_", 0) == 0 || name.rfind("LOCAL_", 0) == 0;
        EXPECT_TRUE(known) << name << ": " << value;
    }
}

TEST_F(HttpPostClientTest, ReportsStatusAndBodyOfEveryAnswerAndDoesNotFollowRedirects) {
    CTestHttpServer server;
    server.SetRoute("/error", Answer(500, "server trouble"));
    // The explicit length of 12 keeps the leading NUL byte as part of the body.
    server.SetRoute("/garbage", Answer(200, std::string("\x00\xFF{[not json", 12)));
    server.SetRoute("/target", Answer(200, "moved here"));
    server.SetRedirect("/moved", server.Url("/target"));

    HttpAnswer answer = HttpPostClient().Post(server.Url("/error"), "x=1");
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.body, "server trouble");

    answer = HttpPostClient().Post(server.Url("/garbage"), "x=1");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, std::string("\x00\xFF{[not json", 12));

    // The 302 itself is the answer, and the redirect target is never requested.
    answer = HttpPostClient().Post(server.Url("/moved"), "x=1");
    EXPECT_EQ(answer.status, 302);
    EXPECT_EQ(server.RequestCount("/target"), 0u);
}

TEST_F(HttpPostClientTest, KeepsOnlyTheStartOfALongAnswerAndStillReadsItsStatus) {
    CTestHttpServer server;
    // At three times the limit, the body is cut to exactly kMaxAnswerBytes while the status is
    // still reported.
    server.SetRoute("/long", Answer(200, std::string(HttpPostClient::kMaxAnswerBytes * 3, 'z')));
    const HttpAnswer answer = HttpPostClient().Post(server.Url("/long"), "x=1");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, std::string(HttpPostClient::kMaxAnswerBytes, 'z'));
}

TEST_F(HttpPostClientTest, TransferFailuresGiveStatusMinusOneAndTheErrorText) {
    std::string closedUrl;
    {
        // The server is destroyed at the end of this block, which leaves a URL with nothing
        // listening on it.
        CTestHttpServer gone;
        closedUrl = gone.Url("/sa");
    }
    HttpAnswer answer = HttpPostClient().Post(closedUrl, "x=1");
    EXPECT_EQ(answer.status, -1);
    EXPECT_FALSE(answer.body.empty());

    CTestHttpServer server;
    answer = HttpPostClient().Post(server.EmptyReplyUrl("/sa"), "x=1");
    EXPECT_EQ(answer.status, -1);
    EXPECT_FALSE(answer.body.empty());

    // A server that never answers: the whole exchange is cut off by the time limit.
    std::mutex lock;
    std::condition_variable changed;
    bool released = false;
    // The handler waits until it is released or for 30 seconds, whichever comes first. The
    // client's own time limit must therefore end the exchange before any answer is written.
    server.SetHandler("/silent", [&](const httplib::Request&, httplib::Response& response) {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait_for(guard, std::chrono::seconds(30), [&] { return released; });
        response.set_content("too late", "text/plain");
    });
    answer = HttpPostClient().Post(server.Url("/silent"), "x=1");
    {
        // Released only after Post has returned, so the handler thread finishes promptly and the
        // server can shut down without waiting out the 30 seconds.
        std::lock_guard<std::mutex> guard(lock);
        released = true;
    }
    changed.notify_all();
    EXPECT_EQ(answer.status, -1);
    EXPECT_NE(answer.body.find("timed out"), std::string::npos) << answer.body;
}

TEST_F(HttpPostClientTest, HttpsVerifiesPeerAndHostAgainstTheConfiguredAuthority) {
    CTestHttpServer trusted(CTestHttpServer::Scheme::Https);
    CTestHttpServer selfSigned(CTestHttpServer::Scheme::HttpsSelfSigned);
    trusted.SetRoute("/sa", Answer(200, "ok"));
    selfSigned.SetRoute("/sa", Answer(200, "ok"));

    // The system's trust store knows neither test certificate.
    EXPECT_EQ(HttpPostClient().Post(trusted.Url("/sa"), "x=1").status, -1);

    ::setenv("ZEL_CA_BUNDLE", GetTestCertificates().caFile.c_str(), 1);
    // With the test authority configured, the trusted server's certificate verifies and the
    // request reaches the route.
    EXPECT_EQ(HttpPostClient().Post(trusted.Url("/sa"), "x=1").status, 200);
    // The self-signed certificate does not chain to the configured authority, so it still fails.
    EXPECT_EQ(HttpPostClient().Post(selfSigned.Url("/sa"), "x=1").status, -1);
    // Failed handshakes never reach a handler: the trusted server counts only the second post, and
    // the self-signed server counts none.
    EXPECT_EQ(trusted.RequestCount("/sa"), 1u);
    EXPECT_EQ(selfSigned.RequestCount("/sa"), 0u);
}
