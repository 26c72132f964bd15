// The answer convention: only an integer "code" of a JSON object counts, and
// nothing that is not 0 can pass for success.
#include "api/api_answer.h"

#include <gtest/gtest.h>

#include "common/json_doc.h"

namespace {

TEST(ApiAnswerTest, CodeIsTheIntegerMemberOrMinusOne) {
    struct Case {
        const char* answer;
        int code;
    };
    const Case cases[] = {
        {R"({"code":0,"data":{}})", 0},
        {R"({"code":401,"msg":"invalid token"})", 401},
        {R"({"msg":"no code"})", -1},
        {R"({"code":"0"})", -1}, // a string
        {R"({"code":0.0})", -1}, // not an integer
        {R"({"code":null})", -1},
        {R"([{"code":0}])", -1}, // not an object
        {"<html>502 Bad Gateway</html>", -1},
        {"", -1},
        {R"({"code":4294967296})", 2147483647}, // would read as 0 if cut to 32 bits
        {R"({"code":-4294967296})", -2147483647 - 1},
        {R"({"data":{"code":0}})", -1}, // only the top level counts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        EXPECT_EQ(AnswerCode(c.answer), c.code);
    }
}

TEST(ApiAnswerTest, ObjectMembersAndTheirTexts) {
    CJsonDoc data;
    EXPECT_TRUE(AnswerObject(R"({"code":0,"data":{"id":5,"name":"a.log"}})", "data", data));
    EXPECT_EQ(data.ToString(), R"({"id":5,"name":"a.log"})");
    EXPECT_FALSE(AnswerObject(R"({"code":0,"data":"text"})", "data", data));
    EXPECT_FALSE(AnswerObject(R"({"code":0,"data":null})", "data", data));
    EXPECT_FALSE(AnswerObject(R"({"code":0})", "data", data));
    EXPECT_EQ(AnswerObjectText(R"({"code":0,"data":{"access_token":"abc"}})", "data", "access_token"), "abc");
    EXPECT_EQ(AnswerObjectText(R"({"code":0,"data":{"access_token":7}})", "data", "access_token"), "");
    EXPECT_EQ(AnswerObjectText(R"({"code":0,"data":null})", "data", "access_token"), "");
    EXPECT_EQ(JsonQuoted("a\"b\\c"), R"("a\"b\\c")");
    EXPECT_EQ(AnswerText(R"({"code":4001,"msg":"expired"})", "msg"), "expired");
    EXPECT_EQ(AnswerText(R"({"code":4001,"msg":17})", "msg"), "");
    EXPECT_EQ(AnswerText("not json", "msg"), "");
}

// Parsing costs far more memory than the text, so an answer longer than any the
// API gives is not read: whatever it says, it is a failure without a payload.
TEST(ApiAnswerTest, AnAnswerLongerThanTheLimitIsAFailure) {
    const auto answerOf = [](std::size_t size) {
        std::string answer = R"({"code":0,"msg":"m","data":{"access_token":"t"},"pad":[)";
        while (answer.size() + 4 < size) {
            answer += "0,";
        }
        answer += "0]}";
        answer.append(size - answer.size(), ' '); // white space after the object, to the exact size
        return answer;
    };
    const std::string longest = answerOf(kMaxApiAnswerBytes);
    ASSERT_EQ(longest.size(), kMaxApiAnswerBytes);
    EXPECT_EQ(AnswerCode(longest), 0);
    EXPECT_EQ(AnswerObjectText(longest, "data", "access_token"), "t");

    const std::string tooLong = answerOf(kMaxApiAnswerBytes + 1);
    ASSERT_EQ(tooLong.size(), kMaxApiAnswerBytes + 1);
    EXPECT_EQ(AnswerCode(tooLong), -1);
    CJsonDoc data;
    EXPECT_FALSE(AnswerObject(tooLong, "data", data));
    EXPECT_EQ(AnswerObjectText(tooLong, "data", "access_token"), "");
    EXPECT_EQ(AnswerText(tooLong, "msg"), "");
}

} // namespace
