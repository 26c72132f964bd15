// The product web site's tracking id: the request as sent, the id of a success
// answer, and the local id for every other answer.
#include "analytics/events/web_track_id.h"

#include <gtest/gtest.h>
#include <regex>

#include "analytics/track/track_report.h"
#include "platform/text_convert.h"
#include "tests/support/maker_journal.h"
#include "tests/support/scoped_env.h"

namespace {

// A local id is exactly 32 lowercase hex digits, matched over its UTF-8 form.
bool IsLocalId(const std::wstring& id) {
    return std::regex_match(WideToUtf8(id), std::regex("[0-9a-f]{32}"));
}

// An id is taken only when code is the bare token 0 directly after the colon and data is a
// non-empty string. Ids containing a blank, a line break or a NUL are refused, while '-', '_' and
// '.' pass. With a repeated code member, the later one decides.
TEST(WebTrackId, OnlyASuccessAnswerGivesItsDataText) {
    struct Case {
        const char* answer;
        const char* id;
    };
    const Case cases[] = {
        {R"({"code":0,"msg":"ok","data":"abc123"})", "abc123"},
        {R"({"data":"first","code":0})", "first"},
        {R"({"code":1,"data":"abc"})", ""},
        {R"({"code":0})", ""},                        // no data text
        {R"({"code":0,"data":""})", ""},              // an empty one
        {R"({"code":0,"data":12})", ""},              // not a text
        {R"({"code":01,"data":"abc"})", ""},          // not zero
        {R"({"code":0.5,"data":"abc"})", ""},         // not zero either
        {R"({"code": 0,"data":"abc"})", ""},          // written with a blank
        {R"({"code":100,"code":0,"data":"x"})", "x"}, // a later member equal to 0
        {R"({"code":0,"data":"unterminated)", ""},
        {"<html>502 Bad Gateway</html>", ""},
        {"", ""},
        {R"({"code":0,"data":"a-b_c.9"})", "a-b_c.9"},
        {"{\"code\":0,\"data\":\"id\r\nX-Evil: 1\"}", ""}, // a line break slipped into the id
        {R"({"code":0,"data":"two words"})", ""},
        {R"({"code":0,"data":"a\u0000"})", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WebTrackIdOfAnswer(c.answer), c.id) << c.answer;
    }
    // An id of exactly kMaxWebTrackIdLength characters is accepted, and one more character makes
    // the answer yield "".
    const std::string longest(kMaxWebTrackIdLength, 'f');
    EXPECT_EQ(WebTrackIdOfAnswer(R"({"code":0,"data":")" + longest + "\"}"), longest);
    EXPECT_EQ(WebTrackIdOfAnswer(R"({"code":0,"data":")" + longest + "f\"}"), "");
}

class WebTrackIdTest : public ::testing::Test {
protected:
    // Each test starts its own server and points ZEL_WEBTRACK_URL at it. It also resets the track
    // report so that an id stored by an earlier test cannot satisfy GetWebTrackId.
    void SetUp() override {
        ASSERT_TRUE(server_.Start()) << server_.LastError();
        // The URL is known only after Start, so the scoped variable is created here and held for
        // the fixture's lifetime.
        env_ = std::make_unique<CScopedEnv>("ZEL_WEBTRACK_URL", server_.BaseUrl().c_str());
        GetTrackReport().Reset();
    }

    CMakerServer server_;
    std::unique_ptr<CScopedEnv> env_;
};

// A successful fetch returns the site's id and also stores it in the track report.
TEST_F(WebTrackIdTest, TheSitesIdIsKeptInTheTrackReport) {
    MakerAnswer answer;
    answer.body = R"({"code":0,"msg":"ok","data":"site-tid-77"})";
    server_.SetAnswer("/api/v1/prodweb/trk", answer);
    EXPECT_EQ(FetchWebTrackId(L"4711"), L"site-tid-77");
    EXPECT_EQ(GetTrackReport().GetWebTrackId(), L"site-tid-77");

    const std::vector<MakerJournalEntry> requests = ReadMakerJournal(server_, "/api/v1/prodweb/trk");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    // The journal text is searched by substring. It must show a GET whose query carries pid and
    // os=Linux, sent as HTTP/1.0.
    EXPECT_NE(requests[0].text.find(R"("target":"/api/v1/prodweb/trk?pid=4711&os=Linux")"), std::string::npos)
        << requests[0].text;
    EXPECT_NE(requests[0].text.find(R"("version":"HTTP/1.0")"), std::string::npos);
    // The server's own answer, a random text, is taken as it is.
    server_.ClearAnswers();
    // Finding the returned id inside the journal's record proves it came from the server's answer
    // and not from the local fallback.
    const std::wstring id = FetchWebTrackId(L"4711");
    ASSERT_FALSE(id.empty());
    EXPECT_NE(ReadMakerJournal(server_, "/api/v1/prodweb/trk").back().text.find(WideToUtf8(id)), std::string::npos);
}

TEST_F(WebTrackIdTest, AnyOtherAnswerGivesALocalId) {
    struct Case {
        const char* label;
        MakerAnswer answer;
    };
    // The helper builds an answer whose code defaults to 0 and status to 200, so each case sets
    // only what it changes.
    auto make = [](MakerAnswer::Mode mode, int code = 0, int status = 200, const char* body = "") {
        MakerAnswer answer;
        answer.mode = mode;
        answer.code = code;
        answer.status = status;
        answer.body = body;
        return answer;
    };
    const Case cases[] = {
        {"error code", make(MakerAnswer::Mode::Code, 5)},
        {"HTTP 500", make(MakerAnswer::Mode::Status, 0, 500)},
        {"garbage", make(MakerAnswer::Mode::Garbage)},
        {"no answer", make(MakerAnswer::Mode::None)},
        {"success without data", make(MakerAnswer::Mode::Success, 0, 200, R"({"code":0,"msg":"ok"})")},
    };
    std::vector<std::wstring> ids;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        server_.SetAnswer("/api/v1/prodweb/trk", c.answer);
        const std::wstring id = FetchWebTrackId(L"4711");
        EXPECT_TRUE(IsLocalId(id)) << WideToUtf8(id);
        EXPECT_EQ(GetTrackReport().GetWebTrackId(), id);
        ids.push_back(id);
    }
    // A random part tells ids made in the same second apart.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());

    // No server at all.
    CMakerServer down;
    ASSERT_TRUE(down.Start());
    CScopedEnv gone("ZEL_WEBTRACK_URL", down.BaseUrl().c_str());
    // The server is stopped after its URL is taken, so the fetch meets a refused connection and
    // must still return a local id.
    down.Stop();
    EXPECT_TRUE(IsLocalId(FetchWebTrackId(L"4711")));
}

TEST_F(WebTrackIdTest, AProductIdIsEscapedInTheQuery) {
    // The product id is UTF-8 percent-encoded: space becomes %20, & becomes %26, = becomes %3D and
    // é becomes %C3%A9. This keeps it from adding query parameters of its own.
    FetchWebTrackId(L"47 11&x=\u00e9");
    const std::vector<MakerJournalEntry> requests = ReadMakerJournal(server_, "/api/v1/prodweb/trk");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].text.find(R"("target":"/api/v1/prodweb/trk?pid=47%2011%26x%3D%C3%A9&os=Linux")"),
              std::string::npos)
        << requests[0].text;
}

} // namespace
