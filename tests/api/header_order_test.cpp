// The identity header lines as they leave the process, in their order, and the
// token request's body byte for byte, seen by a raw listener.
#include <gtest/gtest.h>

#include "api/log_reporter.h"
#include "api/maker_api.h"
#include "api/retention_client.h"
#include "api/support_reporter.h"
#include "tests/api/api_test_support.h"
#include "tests/support/scoped_env.h"

namespace {

const char kSign[] = "{5A1C7E2B-0D3F-4C6A-9B8E-1F2A3B4C5D6EG}";
// Every identity block expects this line.
const std::string kAppKeyLine = "X-App-Key: c34c987f008b9db284356512.test";

class HeaderOrderTest : public ::testing::Test {
protected:
    // The stored sign must match kSign, because the expected X-Client-Sn lines are built from
    // kSign. Old report logs are removed so uploads carry only what each test writes.
    void SetUp() override {
        StoreClientSign(L"Quillmark", L"{5A1C7E2B-0D3F-4C6A-9B8E-1F2A3B4C5D6EG}");
        RemoveReportLogs();
    }

    CRawCaptureListener raw_;
    // Members start in declaration order, so raw_ is listening before Base() is read. Both bases
    // name the same listener, so primary and fallback requests end up in one log.
    CScopedEnv bases_{"ZEL_API_BASES", (raw_.Base() + " " + raw_.Base()).c_str()};
};

TEST_F(HeaderOrderTest, ReporterTokenRequest) {
    // "raw-token" is the listener's default token answer. The exact vector comparison checks the
    // order of the lines as well as their values.
    EXPECT_EQ(RequestReporterToken("14424", kSign, "1.2.3.4"), "raw-token");
    const auto requests = raw_.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].requestLine, "POST /v3/user/client/token HTTP/1.0");
    const std::vector<std::string> expected = {"X-Client-Type: 1", "Content-Type: application/json",
                                               kAppKeyLine,        std::string("X-Client-Sn: ") + kSign,
                                               "X-Prod-Id: 14424", "X-Prod-Ver: 1.2.3.4"};
    EXPECT_EQ(SentHeaders(requests[0]), expected);
    EXPECT_EQ(requests[0].body,
              R"({"grant_type":"client_credentials","app_secret":"Rw7Kd2LmXs9QvT4hGz1NbY6cFp3JeA8uWn"})");
}

TEST_F(HeaderOrderTest, ReportSenderUploads) {
    WriteOwnLog("own log\n");
    // Both senders run against one listener. Each first asks for a token, then uploads, so its
    // upload is the second new request.
    for (int sender = 0; sender < 2; ++sender) {
        SCOPED_TRACE(sender == 0 ? "log report" : "support ticket");
        const std::size_t before = raw_.Requests().size();
        bool sent = false;
        if (sender == 0) {
            CLogReporter reporter;
            reporter.SetReportProductVersion("9.8.7.6");
            sent = reporter.SendLogs(L"");
        } else {
            CSupportReporter reporter;
            reporter.SetTicket(L"t", L"c", L"a@b.c");
            sent = reporter.SendLogs(L"");
        }
        EXPECT_TRUE(sent);
        const auto requests = raw_.Requests();
        ASSERT_GE(requests.size(), before + 2);
        const RawRequest& upload = requests[before + 1];
        std::vector<std::string> expected = {"Authorization: Bearer raw-token"};
        if (sender == 0) {
            // Only the log report upload carries the identity lines after Authorization. The
            // support ticket upload expects Authorization alone.
            EXPECT_EQ(upload.requestLine, "POST /v1/product/downloader/upload-log-file HTTP/1.0");
            expected.insert(expected.end(),
                            {kAppKeyLine, "X-Client-Type: 1", "X-Lang: en-us", std::string("X-Client-Sn: ") + kSign,
                             "X-Prod-Id: 14424", "X-Prod-Ver: 9.8.7.6"});
        } else {
            EXPECT_EQ(upload.requestLine, "POST /v1/crm/ticket/file/upload HTTP/1.0");
        }
        // libcurl writes the form's Content-Type, with its boundary, after the other lines.
        std::vector<std::string> lines = SentHeaders(upload);
        ASSERT_FALSE(lines.empty());
        // rfind at 0 checks that the last line begins with the multipart type, whatever boundary
        // libcurl chose.
        EXPECT_EQ(lines.back().rfind("Content-Type: multipart/form-data; boundary=", 0), 0u) << lines.back();
        lines.pop_back();
        EXPECT_EQ(lines, expected);
    }
}

TEST_F(HeaderOrderTest, RetentionRequests) {
    RetentionClient client;
    // The id 77 in this answer is the one the apply request later puts in its path.
    raw_.SetAnswer("/v1/product/downloader/recovery", R"({"code":0,"data":{"id":77,"type":2}})");
    EXPECT_TRUE(client.QueryRetention(8123, "", "{RS}", "3.1.4"));
    EXPECT_EQ(client.ApplyRetention("someone@example.org"), 0);

    const std::vector<std::string> identity = {"X-Client-Sn: {RS}", "X-Client-Type: 1", kAppKeyLine,
                                               "X-Prod-Id: 8123",   "X-Lang: zh-cn",    "X-Prod-Ver: 4.0.5.0"};
    // The request-specific lines come first, then the identity lines, in this order.
    auto with = [&](std::vector<std::string> first) {
        first.insert(first.end(), identity.begin(), identity.end());
        return first;
    };
    const auto requests = raw_.Requests();
    // Each call fetches its own token, so the query and the apply each follow a token request.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].requestLine, "POST /v3/user/client/token HTTP/1.0");
    EXPECT_EQ(SentHeaders(requests[0]), with({"Content-Type: application/json"}));
    EXPECT_EQ(requests[0].body,
              R"({"grant_type":"client_credentials","app_secret":"Rw7Kd2LmXs9QvT4hGz1NbY6cFp3JeA8uWn"})");
    EXPECT_EQ(requests[1].requestLine, "GET /v1/product/downloader/recovery?version=3.1.4 HTTP/1.0");
    EXPECT_EQ(SentHeaders(requests[1]), with({"Authorization: Bearer raw-token"}));
    EXPECT_EQ(requests[2].requestLine, "POST /v3/user/client/token HTTP/1.0");
    EXPECT_EQ(requests[3].requestLine, "POST /v1/product/downloader/recovery/77/apply HTTP/1.0");
    EXPECT_EQ(SentHeaders(requests[3]), with({"Authorization: Bearer raw-token", "Content-Type: application/json"}));
    EXPECT_EQ(requests[3].body, R"({"email":"someone@example.org"})");
}

// The client serial comes from a store the desktop user can write; line breaks in
// it (or in a token the server sends) must not become header lines of their own.
TEST_F(HeaderOrderTest, ValuesCannotAddHeaderLines) {
    // The sign and the server's token both hold CR LF followed by a header of their own.
    StoreClientSign(L"Quillmark", L"{SIGN}\r\nX-Evil: 1");
    raw_.SetAnswer("/v3/user/client/token", "{\"code\":0,\"data\":{\"access_token\":\"tok\\r\\nX-Evil: 2\"}}");
    WriteOwnLog("own log\n");
    CLogReporter reporter;
    EXPECT_TRUE(reporter.SendLogs(L""));
    const auto requests = raw_.Requests();
    ASSERT_EQ(requests.size(), 4u);
    for (const RawRequest& request : requests) {
        SCOPED_TRACE(request.requestLine);
        for (const std::string& line : request.headerLines) {
            EXPECT_NE(line.rfind("X-Evil", 0), 0u) << line;
        }
    }
    const auto upload = SentHeaders(requests[1]);
    // Only the CR LF is dropped, and the rest stays in the value. Index 4 is X-Client-Sn, after
    // Authorization, app key, client type and language.
    EXPECT_EQ(upload[0], "Authorization: Bearer tokX-Evil: 2");
    EXPECT_EQ(upload[4], "X-Client-Sn: {SIGN}X-Evil: 1");
}

} // namespace
