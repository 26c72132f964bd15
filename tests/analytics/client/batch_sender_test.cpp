// Sending one batch body to the servers in order.
#include "analytics/client/batch_sender.h"

#include <gtest/gtest.h>

#include "net/curl_global.h"
#include "tests/analytics/client/analytics_test_routes.h"
#include "tests/support/test_http_server.h"

using namespace qm_analytics;

namespace {

// Each test builds its own senders against two local servers. Fields are constructed in
// declaration order, so curl_ is set up before the servers and torn down after them.
class BatchSenderTest : public testing::Test {
protected:
    // Runs Send and returns what it wrote to standard error.
    std::string SendCapturing(const BatchSender& sender, bool& sent) {
        // Capture has to start before Send so that a failure line written during the send is
        // caught.
        testing::internal::CaptureStderr();
        sent = sender.Send("data_list=abc&gzip=1");
        return testing::internal::GetCapturedStderr();
    }

    CCurlGlobal curl_;
    CTestHttpServer primary_;
    CTestHttpServer fallback_;
};

} // namespace

TEST_F(BatchSenderTest, StopsAtTheFirstServerThatAccepts) {
    // Any 200 counts as accepted whatever its body holds, so the fallback must see no request.
    primary_.SetRoute("/sa", Answer(200, "garbage \x01\x02 accepted all the same"));
    fallback_.SetRoute("/sa", Answer(200, "ok"));
    bool sent = false;
    EXPECT_EQ(SendCapturing(BatchSender({primary_.Url("/sa"), fallback_.Url("/sa")}), sent), "");
    EXPECT_TRUE(sent);
    EXPECT_EQ(primary_.RequestCount("/sa"), 1u);
    EXPECT_EQ(fallback_.RequestCount("/sa"), 0u);
}

TEST_F(BatchSenderTest, FallsBackWhenThePrimaryFailsInAnyWay) {
    struct Case {
        const char* name;
        std::string primaryUrl;
    };
    primary_.SetRoute("/error", Answer(500, "busy"));
    primary_.SetRoute("/created", Answer(201, "")); // only 200 counts
    const Case cases[] = {
        {"500", primary_.Url("/error")},
        {"201", primary_.Url("/created")},
        {"down", ClosedUrl()},
        {"empty reply", primary_.EmptyReplyUrl("/sa")},
    };
    fallback_.SetRoute("/sa", Answer(200, "ok"));
    // fallback_ lives across all the cases, so its request count grows by one per case; a case
    // that skipped the fallback would break the running total.
    std::size_t expectedFallback = 0;
    for (const Case& c : cases) {
        bool sent = false;
        EXPECT_EQ(SendCapturing(BatchSender({c.primaryUrl, fallback_.Url("/sa")}), sent), "") << c.name;
        EXPECT_TRUE(sent) << c.name;
        EXPECT_EQ(fallback_.RequestCount("/sa"), ++expectedFallback) << c.name;
        // The fallback receives the body unchanged.
        EXPECT_EQ(fallback_.Requests().back().body, "data_list=abc&gzip=1") << c.name;
    }
}

TEST_F(BatchSenderTest, ReportsTheLastAttemptWhenNoServerAccepts) {
    primary_.SetRoute("/sa", Answer(500, "busy"));
    fallback_.SetRoute("/sa", Answer(503, "come back later"));
    bool sent = true;
    // Only the last attempt's answer body is reported, so the primary's "busy" does not appear.
    EXPECT_EQ(SendCapturing(BatchSender({primary_.Url("/sa"), fallback_.Url("/sa")}), sent),
              "QmAnalytics SDK send failed: come back later\n");
    EXPECT_FALSE(sent);
    EXPECT_EQ(primary_.RequestCount("/sa"), 1u); // one attempt each, no retry
    EXPECT_EQ(fallback_.RequestCount("/sa"), 1u);

    // Both down: the transfer error text of the last attempt.
    const std::string written = SendCapturing(BatchSender({ClosedUrl(), ClosedUrl()}), sent);
    EXPECT_FALSE(sent);
    // The transfer error text is not fixed, so only the prefix, a non-empty message and the final
    // line end are checked.
    EXPECT_EQ(written.rfind("QmAnalytics SDK send failed: ", 0), 0u) << written;
    EXPECT_GT(written.size(), std::string("QmAnalytics SDK send failed: \n").size()) << written;
    EXPECT_EQ(written.back(), '\n');
}
