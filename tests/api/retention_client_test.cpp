// The retention offer against the maker servers: the query's answers, the apply
// request with a 64-bit offer id, and neither ever on the fallback host.
#include "api/retention_client.h"

#include <gtest/gtest.h>

#include "common/client_identity.h"
#include "platform/text_convert.h"
#include "tests/api/api_test_support.h"
#include "tests/support/log_tail.h"

namespace {

// Route under which the fake primary server files and answers recovery queries.
const char kRecovery[] = "/v1/product/downloader/recovery";
// kApply keys both the apply log and the apply answer, yet the logged request path puts the offer
// id before /apply, as the path check below shows.
const char kApply[] = "/v1/product/downloader/recovery/apply";

// Each row sets the primary's answer to the recovery query and lists what QueryRetention returns
// and what the accessors hold afterwards.
TEST(RetentionClientTest, QueryAnswers) {
    struct Case {
        const char* what;
        MakerAnswer answer;
        bool result;
        int type;
        std::int64_t id;
        const char* title;
        const char* content;
    };
    // 8589934593 is 2^33 + 1, so an id cut to 32 bits would read 1 and fail the id check; missing
    // or null tips leave title and content empty.
    const Case cases[] = {
        {"no offer", MakerAnswer(), true, 0, 0, "", ""}, // the server's normal answer: "data": null
        {"benefits offer",
         MakerAnswer::Success(
             R"({"code":0,"data":{"id":8589934593,"type":2,"tips":{"title":"Stay","content":"A gift"}}})"),
         true, 2, 8589934593LL, "Stay", "A gift"},
        {"offer without tips", MakerAnswer::Success(R"({"code":0,"data":{"id":12,"type":1}})"), true, 1, 12, "", ""},
        {"tips null", MakerAnswer::Success(R"({"code":0,"data":{"id":13,"type":1,"tips":null}})"), true, 1, 13, "", ""},
        {"refused", MakerAnswer::ErrorCode(4001), false, 0, 0, "", ""},
        {"garbage", MakerAnswer::Garbage(), false, 0, 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh server pair, log tail and client for each row, so the single-query and log
        // counts below count only this row.
        CMakerPair pair;
        pair.Primary().SetAnswer(kRecovery, c.answer);
        CLogTail log;
        RetentionClient client;
        // The first two arguments come back as the X-Prod-Id and X-Prod-Ver headers, and the last
        // as the version inside the query.
        EXPECT_EQ(client.QueryRetention(3021, "5.1.0.7", "{RS}", "4.2.1"), c.result);
        EXPECT_EQ(client.OfferType(), c.type);
        EXPECT_EQ(client.OfferId(), c.id);
        EXPECT_EQ(client.Title(), c.title);
        EXPECT_EQ(client.Content(), c.content);
        const auto queries = pair.PrimaryLog(kRecovery);
        ASSERT_EQ(queries.size(), 1u);
        EXPECT_EQ(queries[0].method, "GET");
        EXPECT_NE(queries[0].text.find(R"("query":{"version":"4.2.1"})"), std::string::npos);
        EXPECT_EQ(MakerHeader(queries[0], "X-Prod-Id"), "3021");
        EXPECT_EQ(MakerHeader(queries[0], "X-Prod-Ver"), "5.1.0.7");
        EXPECT_EQ(MakerHeader(queries[0], "X-Lang"), "zh-cn");
        // No row, not even a refused or unreadable answer, sends anything to the fallback host.
        EXPECT_TRUE(pair.FallbackLog().empty());
        EXPECT_EQ(log.Count("[INFO] query redeem request = " + pair.Primary().BaseUrl() + kRecovery + "?version=4.2.1"),
                  1);
        // The error line appears exactly once for each row whose query returns false, and never
        // otherwise.
        EXPECT_EQ(log.Count("[ERROR] query retention strategy failed!"), c.result ? 0 : 1);
    }
}

// A successful query fills the offer; a later 500 answer makes the query return false without
// clearing type, id or title.
TEST(RetentionClientTest, AFailedQueryKeepsTheOfferItHad) {
    CMakerPair pair;
    pair.Primary().SetAnswer(kRecovery,
                             MakerAnswer::Success(R"({"code":0,"data":{"id":5,"type":2,"tips":{"title":"T"}}})"));
    RetentionClient client;
    EXPECT_TRUE(client.QueryRetention(1, "", "{RS}", "1.0.0"));
    pair.Primary().SetAnswer(kRecovery, MakerAnswer::ErrorCode(500));
    EXPECT_FALSE(client.QueryRetention(1, "", "{RS}", "1.0.0"));
    EXPECT_EQ(client.OfferType(), 2);
    EXPECT_EQ(client.OfferId(), 5);
    EXPECT_EQ(client.Title(), "T");
}

TEST(RetentionClientTest, ApplyWithA64BitOfferId) {
    CMakerPair pair;
    pair.Primary().SetAnswer(kRecovery, MakerAnswer::Success(R"({"code":0,"data":{"id":8589934593,"type":2}})"));
    RetentionClient client;
    ASSERT_TRUE(client.QueryRetention(3021, "", "{RS}", "4.2.1"));
    CLogTail log;
    // 0 is the success code; the full 64-bit id from the query must reach the apply path.
    EXPECT_EQ(client.ApplyRetention("user@example.org"), 0);
    EXPECT_EQ(log.Count("[INFO] apply auth success."), 1);
    auto applies = pair.PrimaryLog(kApply);
    ASSERT_EQ(applies.size(), 1u);
    EXPECT_EQ(applies[0].path, "/v1/product/downloader/recovery/8589934593/apply");
    EXPECT_EQ(applies[0].body, R"({"email":"user@example.org"})");
    // The query was given an empty product version, yet the apply request carries 4.0.5.0.
    EXPECT_EQ(MakerHeader(applies[0], "X-Prod-Ver"), "4.0.5.0");
    EXPECT_EQ(MakerHeader(applies[0], "Content-Type"), "application/json");
    // Each retention request has a fresh token.
    EXPECT_EQ(pair.PrimaryLog("/v3/user/client/token").size(), 2u);

    // A refusal: its code, its message in the log, and still no fallback.
    pair.Primary().SetAnswer(kApply, MakerAnswer::Success(R"({"code":422,"msg":"email required"})"));
    // A refusal's code is returned as it stands, here 422 for an empty email.
    EXPECT_EQ(client.ApplyRetention(""), 422);
    EXPECT_EQ(log.Count("[ERROR] apply auth failed! err=[422][email required]."), 1);
    pair.Primary().SetAnswer(kApply, MakerAnswer::Success(R"({"msg":"no code"})"));
    // An answer with no code at all yields -1.
    EXPECT_EQ(client.ApplyRetention("user@example.org"), -1);
    EXPECT_TRUE(pair.FallbackLog().empty());
}

TEST(RetentionClientTest, QueryRedeemIdentity) {
    CMakerPair pair;
    RetentionClient client;
    // No answer is set here, so the primary's default answer (no offer) makes the query succeed.
    EXPECT_TRUE(QueryRedeem(client, L"3021", L"Inkwell", L"", L"4.2.1"));
    const auto queries = pair.PrimaryLog(kRecovery);
    ASSERT_EQ(queries.size(), 1u);
    // The client sign header is the UTF-8 form of the sign kept for the product name passed
    // second.
    EXPECT_EQ(MakerHeader(queries[0], "X-Client-Sn"), WideToUtf8(GetOrCreateClientSign(L"Inkwell")));
    EXPECT_EQ(MakerHeader(queries[0], "X-Prod-Id"), "3021");
    EXPECT_EQ(MakerHeader(queries[0], "X-Prod-Ver"), "4.0.5.0");
    EXPECT_NE(queries[0].text.find(R"("query":{"version":"4.2.1"})"), std::string::npos);
}

} // namespace
