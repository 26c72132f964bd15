// The host rule against two maker servers: a non-zero code, a failed transfer or
// an answer without an integer code on the primary host gives exactly one request
// to the fallback host, whose answer is returned as it is; the retention token
// never leaves the primary host; HTTPS is checked against the trusted authority.
#include "api/maker_api.h"

#include <gtest/gtest.h>

#include "api/api_answer.h"
#include "api/retention_client.h"
#include "common/md5.h"
#include "tests/api/api_test_support.h"
#include "tests/support/log_tail.h"
#include "tests/support/test_certificates.h"

namespace {

// Paths the scripted servers answer on; each test reads a host's journal for one path, so these
// must match the paths the code under test sends to.
const char kWhitelist[] = "/v1/product/logs/whitelist";
const char kToken[] = "/v3/user/client/token";
const char kUpload[] = "/v1/product/downloader/upload-log-file";

// Every test starts with a client sign stored under the brand, and Token() passes that same sign
// text explicitly, so the stored sign and the token request agree.
class MakerApiTest : public ::testing::Test {
protected:
    void SetUp() override { StoreClientSign(L"Quillmark", L"{HOST-RULE-SIGN}"); }

    // Asks for a reporter token with a fixed product id, sign and version; an empty result means
    // both hosts refused, as ReporterTokenFallsBackWithoutTheWarning shows.
    std::string Token() { return RequestReporterToken("14424", "{HOST-RULE-SIGN}", "1.0.0.1"); }
};

TEST_F(MakerApiTest, PrimaryFailuresGoOnceToTheFallbackWhoseAnswerIsReturned) {
    // what names the scenario for SCOPED_TRACE, primary is the scripted whitelist answer on the
    // primary, primaryDown takes that host away after the token is fetched, and fallsBack says
    // whether exactly one request must reach the fallback.
    struct Case {
        const char* what;
        MakerAnswer primary;
        bool primaryDown;
        bool fallsBack;
    };
    // Only the first case, a default MakerAnswer, counts as success on the primary. An error code,
    // an HTTP status, unreadable text, no answer, a code given as a string, a missing code, an
    // answer longer than kMaxApiAnswerBytes and a host that is down each send the request on to
    // the fallback.
    const Case cases[] = {
        {"success", MakerAnswer(), false, false},
        {"refused with a code", MakerAnswer::ErrorCode(401), false, true},
        {"HTTP error status", MakerAnswer::HttpStatus(502), false, true},
        {"garbage", MakerAnswer::Garbage(), false, true},
        {"connection closed without an answer", MakerAnswer::None(), false, true},
        {"code as a string", MakerAnswer::Success(R"({"code":"0","msg":"ok"})"), false, true},
        {"no code", MakerAnswer::Success(R"({"msg":"ok","data":{}})"), false, true},
        {"a success too long to read",
         MakerAnswer::Success(R"({"code":0,"msg":")" + std::string(kMaxApiAnswerBytes, 'x') + R"("})"), false, true},
        {"host down", MakerAnswer(), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CMakerPair pair;
        const std::string token = Token(); // from the primary, before it is taken down
        // With an empty token the Authorization checks below would prove nothing, so the case
        // stops here.
        ASSERT_FALSE(token.empty());
        pair.Primary().SetAnswer(kWhitelist, c.primary);
        if (c.primaryDown) {
            pair.TakePrimaryDown();
        }
        CLogTail log;
        const std::string answer = ApiPost(kWhitelist, {"Authorization: Bearer " + token}, R"({"pid":1})");
        // A host that is down logs no request, so the primary count is 0 in that case and 1 in
        // every other, even when the request then falls back.
        EXPECT_EQ(pair.PrimaryLog(kWhitelist).size(), c.primaryDown ? 0u : 1u);
        const auto fallback = pair.FallbackLog(kWhitelist);
        ASSERT_EQ(fallback.size(), c.fallsBack ? 1u : 0u);
        // The switch warning is logged once for each fallback and never when the primary answers
        // well.
        EXPECT_EQ(log.Count("[WARN] switch host domain."), c.fallsBack ? 1 : 0);
        // The caller gets the body of the host that answered last, unchanged; code 0 holds in
        // every case because the fallback keeps its default successful answer.
        EXPECT_EQ(answer, AnswerBody(c.fallsBack ? fallback[0] : pair.PrimaryLog(kWhitelist)[0]));
        EXPECT_EQ(AnswerCode(answer), 0);
        // The fallback must receive the same JSON body and the same bearer token that went to the
        // primary.
        if (c.fallsBack) {
            EXPECT_EQ(fallback[0].body, R"({"pid":1})");
            EXPECT_EQ(MakerHeader(fallback[0], "Authorization"), "Bearer " + token);
        }
    }
}

TEST_F(MakerApiTest, TheFallbacksFailureIsReturnedUnchangedWithoutAThirdTry) {
    CMakerPair pair;
    const std::string token = Token();
    pair.Primary().SetAnswer(kWhitelist, MakerAnswer::ErrorCode(500));
    pair.Fallback().SetAnswer(kWhitelist, MakerAnswer::Success(R"({"code":503,"msg":"busy"})"));
    // The primary refuses with 500 and the fallback with 503: the 503 text comes back as it is,
    // with one request to each host and no third one.
    EXPECT_EQ(ApiPost(kWhitelist, {"Authorization: Bearer " + token}, "{}"), R"({"code":503,"msg":"busy"})");
    EXPECT_EQ(pair.PrimaryLog(kWhitelist).size(), 1u);
    EXPECT_EQ(pair.FallbackLog(kWhitelist).size(), 1u);
}

TEST_F(MakerApiTest, ReporterTokenFallsBackWithoutTheWarning) {
    CMakerPair pair;
    // The token request also switches hosts on a refused code, but unlike ApiPost it logs no
    // switch warning.
    pair.Primary().SetAnswer(kToken, MakerAnswer::ErrorCode(10001));
    CLogTail log;
    const std::string token = Token();
    EXPECT_FALSE(token.empty());
    ASSERT_EQ(pair.FallbackLog(kToken).size(), 1u);
    // The token must appear in the fallback's answer body, which shows it came from the fallback.
    EXPECT_NE(AnswerBody(pair.FallbackLog(kToken)[0]).find(token), std::string::npos);
    EXPECT_EQ(log.Count("[WARN] switch host domain."), 0);

    // Both refuse: an empty token and the whole answer in the log.
    pair.Fallback().SetAnswer(kToken, MakerAnswer::ErrorCode(10001));
    EXPECT_EQ(Token(), "");
    // With both hosts refusing, the error line quotes the fallback's whole answer as the scripted
    // ErrorCode renders it.
    EXPECT_EQ(log.Count(R"([ERROR] get token failed! result=[{"code":10001,"msg":"scripted error"}].)"), 1);
}

TEST_F(MakerApiTest, UploadsFallBackWithTheSameBytes) {
    CMakerPair pair;
    const std::string token = Token();
    pair.Primary().SetAnswer(kUpload, MakerAnswer::ErrorCode(500));
    ApiIdentity identity;
    identity.productId = "14424";
    // The content holds a NUL and a CRLF, six bytes built with an explicit length, so handling
    // that stops at NUL or rewrites line ends would change the size or MD5 the fallback sees.
    const std::string answer = ApiUpload(kUpload, token, &identity, "qmZEL.log", std::string("a\0b\r\nc", 6));
    EXPECT_EQ(AnswerCode(answer), 0);
    ASSERT_EQ(pair.PrimaryLog(kUpload).size(), 1u);
    const auto fallback = pair.FallbackLog(kUpload);
    ASSERT_EQ(fallback.size(), 1u);
    const auto files = UploadedFiles(fallback[0]);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].fileName, "qmZEL.log");
    const std::string bytes("a\0b\r\nc", 6);
    EXPECT_EQ(files[0].size, 6);
    EXPECT_EQ(files[0].md5, Md5OfBuffer(bytes.data(), bytes.size()));
}

TEST_F(MakerApiTest, TheRetentionTokenNeverUsesTheFallback) {
    // Four kinds of primary failure, among them a success whose data is null; in each one the
    // retention token is empty and the fallback gets no request at all.
    const MakerAnswer failures[] = {MakerAnswer::ErrorCode(401), MakerAnswer::Garbage(), MakerAnswer::None(),
                                    MakerAnswer::Success(R"({"code":0,"data":null})")};
    for (const MakerAnswer& failure : failures) {
        CMakerPair pair;
        pair.Primary().SetAnswer(kToken, failure);
        RetentionClient client;
        EXPECT_EQ(client.RequestRetentionToken(), "");
        EXPECT_EQ(pair.PrimaryLog(kToken).size(), 1u);
        EXPECT_TRUE(pair.FallbackLog().empty());
    }
    // With the primary unreachable, none of the three retention calls reaches the fallback; each
    // reports failure its own way: an empty token, false, a non-zero result.
    CMakerPair pair;
    pair.TakePrimaryDown();
    RetentionClient client;
    EXPECT_EQ(client.RequestRetentionToken(), "");
    EXPECT_FALSE(client.QueryRetention(1, "", "{S}", "1.0.0"));
    EXPECT_NE(client.ApplyRetention("a@b.c"), 0);
    EXPECT_TRUE(pair.FallbackLog().empty());
}

// Certificates are checked on every API exchange, the multipart upload included.
TEST_F(MakerApiTest, HttpsNeedsACertificateOfTheTrustedAuthority) {
    const TestCertificates& certificates = GetTestCertificates();
    // cert and key are the files the servers present, trustCa decides whether ZEL_CA_BUNDLE is set
    // to the test authority's file, and works is the expected outcome of both the token request
    // and the upload.
    struct Case {
        const char* what;
        std::string cert;
        std::string key;
        bool trustCa;
        bool works;
    };
    const Case cases[] = {
        {"signed by the trusted authority", certificates.serverCertFile, certificates.serverKeyFile, true, true},
        {"self-signed", certificates.selfSignedCertFile, certificates.selfSignedKeyFile, true, false},
        {"signed by an authority the system does not know", certificates.serverCertFile, certificates.serverKeyFile,
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CScopedEnv ca("ZEL_CA_BUNDLE", c.trustCa ? certificates.caFile.c_str() : nullptr);
        MakerServerOptions options;
        options.tlsCert = c.cert;
        options.tlsKey = c.key;
        // Both hosts get the same TLS options, so a failed check on the primary fails on the
        // fallback as well.
        CMakerPair pair(options, options);
        // The case tests TLS only if the servers really speak HTTPS.
        ASSERT_EQ(pair.Primary().BaseUrl().rfind("https://", 0), 0u);
        const std::string token = Token();
        EXPECT_EQ(!token.empty(), c.works);
        // An upload with a token the servers issued, over the same TLS check.
        const std::string answer = ApiUpload(kUpload, c.works ? token : "none", nullptr, "x.log", "bytes");
        EXPECT_EQ(AnswerCode(answer) == 0, c.works);
        const std::size_t expected = c.works ? 1u : 0u;
        // When the check fails no token or upload request is logged on the primary, and the
        // fallback journal stays empty; only the working case may reach it.
        EXPECT_EQ(pair.PrimaryLog(kToken).size(), expected);
        EXPECT_EQ(pair.PrimaryLog(kUpload).size(), expected);
        EXPECT_TRUE(pair.FallbackLog().empty() || c.works);
    }
}

} // namespace
