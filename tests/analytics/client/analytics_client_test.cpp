// The client end to end against a test server: the records on the wire byte
// for byte, the checks of Init and Track, failures and recovery, and the
// staging file carrying records from one run (and process) to the next.
#include "analytics/client/analytics_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "tests/analytics/client/batch_decoder.h"
#include "tests/support/sandbox.h"
#include "tests/analytics/client/analytics_test_routes.h"
#include "tests/support/test_http_server.h"
#include "tests/support/user_process.h"

using namespace qm_analytics;

namespace {

// Wall-clock milliseconds since the epoch, read just before and just after Track so that the
// record's "time" stamp can be bounded between the two readings.
std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Every record the server received, batch after batch.
std::vector<std::string> ReceivedRecords(const CTestHttpServer& server, const std::string& path = "/sa") {
    // Only requests to the given path are counted. Each body is decoded back to its JSON array and
    // split into records, in the order the server received them. A body that does not decode fails
    // the expectation, and the body is printed with it.
    std::vector<std::string> records;
    for (const TestRequest& request : server.Requests()) {
        if (request.path != path) {
            continue;
        }
        const auto array = DecodeBatchBodyForTest(request.body);
        EXPECT_TRUE(array.has_value()) << request.body;
        for (std::string& record : SplitRecordsForTest(array.value_or(""))) {
            records.push_back(std::move(record));
        }
    }
    return records;
}

// The value of "label" and "n" of a helper's record, e.g. "first/2".
std::string RunEventOf(const std::string& record) {
    // Matches only when "n" directly follows "label", which relies on the record's keys being in
    // sorted order. For example, {"label":"first","n":2} gives "first/2", and a record without
    // these fields gives "?".
    static const std::regex fields("\"label\":\"([a-z]+)\",\"n\":([0-9]+)");
    std::smatch match;
    return std::regex_search(record, match, fields) ? match[1].str() + "/" + match[2].str() : "?";
}

// Init, Track, Flush and Shutdown act on one client shared by the process. TearDown calls Shutdown
// even after a test has already done so, so that no client carries over into the next test.
class AnalyticsClientTest : public testing::Test {
protected:
    void SetUp() override { server_.SetRoute("/sa", Answer(200, "{\"code\":0}")); }
    void TearDown() override { Shutdown(); }

    static PropertiesNode Props(std::initializer_list<std::pair<const char*, const char*>> values) {
        PropertiesNode node;
        for (const auto& [key, value] : values) {
            node.SetString(key, value);
        }
        return node;
    }

    CSandbox sandbox_{false};
    // Declared after sandbox_ because the initializer asks the sandbox for a path. Reordering
    // these members would take the path from an unconstructed sandbox.
    std::string staging_ = sandbox_.Path("zel_analytics");
    CTestHttpServer server_;
};

} // namespace

// Shows four things: the event's own "channel" beats the registered one, keys come out sorted,
// quote, backslash, tab, CR and LF are escaped, and non-ASCII UTF-8 bytes pass through unescaped.
TEST_F(AnalyticsClientTest, RecordsGoOutByteForByteInKeyOrderWithTheirEscapes) {
    ASSERT_TRUE(Init({server_.Url("/sa?project=zel")}, staging_, "user-1"));
    PropertiesNode super;
    super.SetString("channel", "web");
    super.SetInt("osbit", 64);
    RegisterSuperProperties(super);

    PropertiesNode properties;
    properties.SetString("button", "ok");
    properties.SetString("text", "say \"hi\"\\\tnow\n\r\xC3\xA4");
    properties.SetInt("count", -3);
    properties.SetString("channel", "event wins");
    PropertiesNode nested;
    nested.SetInt("w", 800);
    properties.SetObject("screen", nested);

    // before and after bracket the Track call, because the stamp is taken when the event is
    // tracked, not when it is flushed.
    const std::int64_t before = NowMs();
    ASSERT_TRUE(Track("click", properties));
    const std::int64_t after = NowMs();
    ASSERT_TRUE(Flush());

    const auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto array = DecodeBatchBodyForTest(requests[0].body);
    ASSERT_TRUE(array.has_value());
    const auto records = SplitRecordsForTest(*array);
    ASSERT_EQ(records.size(), 1u);
    // The array is exactly the one record in brackets, with no whitespace.
    EXPECT_EQ(*array, "[" + records[0] + "]");
    // Both "$lib" and "$lib_version" and the "lib" object are added by the client.
    // WithoutTimeForTest zeroes "time" so the rest can be compared byte for byte.
    EXPECT_EQ(WithoutTimeForTest(records[0]),
              "{\"distinct_id\":\"user-1\",\"event\":\"click\","
              "\"lib\":{\"$lib\":\"cpp\",\"$lib_method\":\"code\",\"$lib_version\":\"0.8\"},"
              "\"properties\":{\"$lib\":\"cpp\",\"$lib_version\":\"0.8\",\"button\":\"ok\",\"channel\":\"event wins\","
              "\"count\":-3,\"osbit\":64,\"screen\":{\"w\":800},\"text\":\"say \\\"hi\\\"\\\\\\tnow\\n\\r\xC3\xA4\"},"
              "\"time\":0,\"type\":\"track\"}");
    std::smatch time;
    ASSERT_TRUE(std::regex_search(records[0], time, std::regex("\"time\":([0-9]+)")));
    const std::int64_t stamp = std::stoll(time[1].str());
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
}

// A refused Init leaves no client, so Track fails while Flush still reports success and sends
// nothing. A second Init while a client exists returns true but changes nothing.
TEST_F(AnalyticsClientTest, InitChecksTheDistinctIdAndKeepsAnExistingClient) {
    struct Case {
        std::string id;
        const char* message;
    };
    const Case cases[] = {
        {"", "The Distinct ID is empty.\n"},
        {std::string(256, 'd'), "The Distinct ID is too long, max length is 255.\n"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_FALSE(Init({server_.Url("/sa")}, staging_, c.id));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        // No client: nothing is tracked.
        EXPECT_FALSE(Track("event", PropertiesNode()));
    }
    EXPECT_TRUE(Flush());
    EXPECT_TRUE(server_.Requests().empty());

    CTestHttpServer other;
    other.SetRoute("/sa", Answer(200, "ok"));
    // 255 characters is the longest distinct ID accepted.
    ASSERT_TRUE(Init({server_.Url("/sa")}, staging_, std::string(255, 'd')));
    // The new URL, staging path and ID are ignored. The record below still goes to server_ under
    // the first ID, and other receives nothing.
    ASSERT_TRUE(Init({other.Url("/sa")}, sandbox_.Path("other_staging"), "someone-else"));
    ASSERT_TRUE(Track("event", PropertiesNode()));
    ASSERT_TRUE(Flush());
    const auto records = ReceivedRecords(server_);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].find("\"distinct_id\":\"" + std::string(255, 'd') + "\""), std::string::npos);
    EXPECT_TRUE(other.Requests().empty());
}

// A failing key or name makes Track return false, writes one message to stderr with no trailing
// newline, and sends nothing. "$abc_1" is a valid key, so a leading '$' is allowed.
TEST_F(AnalyticsClientTest, TrackRefusesBadNamesAndKeysButOnlyDropsBadValues) {
    ASSERT_TRUE(Init({server_.Url("/sa")}, staging_, "user-1"));
    struct Case {
        std::string name;
        std::string key;
        const char* message;
    };
    const Case cases[] = {
        {"ok_event", "1key", "The Property Key need to be a valid variable name."},
        {"ok_event", "", "The Property Key is empty or too long, max length is 100"},
        {"ok_event", std::string(101, 'k'), "The Property Key is empty or too long, max length is 100"},
        {"ok_event", "bad-key", "The Property Key need to be a valid variable name."},
        {"", "$abc_1", "The Event Name is empty or too long, max length is 100"},
        {"9event", "$abc_1", "The Event Name need to be a valid variable name."},
        {std::string(101, 'e'), "$abc_1", "The Event Name is empty or too long, max length is 100"},
        // Keys are checked before the name, so a bad key is reported first.
        {"bad name", "bad key", "The Property Key need to be a valid variable name."},
    };
    for (const Case& c : cases) {
        PropertiesNode properties;
        properties.SetInt(c.key, 1);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(Track(c.name, properties)) << c.name << " " << c.key;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.name << " " << c.key;
    }
    EXPECT_TRUE(Flush());
    EXPECT_TRUE(server_.Requests().empty());

    // A bad value is left out; the event still goes.
    PropertiesNode properties;
    // The control character and the 8193-character value are refused by SetString itself; its
    // messages are captured and thrown away. A tab is kept and escaped. The 100-character event
    // name is the longest accepted.
    properties.SetInt("$abc_1", 7);
    testing::internal::CaptureStderr();
    properties.SetString("bad", "\x01");
    properties.SetString("long", std::string(8193, 'v'));
    testing::internal::GetCapturedStderr();
    properties.SetString("fine", "a\tb");
    ASSERT_TRUE(Track(std::string(100, 'e'), properties));
    ASSERT_TRUE(Flush());
    const auto records = ReceivedRecords(server_);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(
        records[0].find("\"properties\":{\"$abc_1\":7,\"$lib\":\"cpp\",\"$lib_version\":\"0.8\",\"fine\":\"a\\tb\"}"),
        std::string::npos)
        << records[0];
}

// A later registration replaces only the keys it names ("b"), the event's own "a" wins over the
// registered one, and after clearing only the event's keys and the "$lib" pair remain.
TEST_F(AnalyticsClientTest, SuperPropertiesAreMergedUnderTheEventsOwnAndCanBeCleared) {
    ASSERT_TRUE(Init({server_.Url("/sa")}, staging_, "user-1"));
    RegisterSuperProperties(Props({{"a", "super"}, {"b", "super"}}));
    RegisterSuperProperties(Props({{"b", "replaced"}}));
    ASSERT_TRUE(Track("first", Props({{"a", "event"}})));
    ClearSuperProperties();
    ASSERT_TRUE(Track("second", Props({{"c", "event"}})));
    ASSERT_TRUE(Flush());
    const auto records = ReceivedRecords(server_);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_NE(records[0].find(
                  "\"properties\":{\"$lib\":\"cpp\",\"$lib_version\":\"0.8\",\"a\":\"event\",\"b\":\"replaced\"}"),
              std::string::npos)
        << records[0];
    EXPECT_NE(records[1].find("\"properties\":{\"$lib\":\"cpp\",\"$lib_version\":\"0.8\",\"c\":\"event\"}"),
              std::string::npos)
        << records[1];
}

// Init accepts the ID; the complaint is written when the record is built during Track, and the
// record then starts at "event" with no distinct_id key.
TEST_F(AnalyticsClientTest, ADistinctIdThatIsNotUtf8IsLeftOutOfTheRecord) {
    testing::internal::CaptureStderr();
    ASSERT_TRUE(Init({server_.Url("/sa")}, staging_, "id\xFF"));
    ASSERT_TRUE(Track("event", PropertiesNode()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "String property 'distinct_id' is not valid UTF-8 string, value: id\xFF\n");
    ASSERT_TRUE(Flush());
    const auto records = ReceivedRecords(server_);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].rfind("{\"event\":\"event\",\"lib\":", 0), 0u) << records[0];
}

// Each primary fails in a different way: status 500, no listener, and an empty reply. Then the
// fallback refuses with 503. The stderr line carries the fallback's body byte for byte.
TEST_F(AnalyticsClientTest, FailedBatchesWaitInTheQueueUntilAServerTakesThem) {
    struct Case {
        const char* name;
        std::string primary;
    };
    server_.SetRoute("/error", Answer(500, "internal error"));
    const Case cases[] = {
        {"500", server_.Url("/error")},
        {"down", ClosedUrl()},
        {"empty reply", server_.EmptyReplyUrl("/empty")},
    };
    for (const Case& c : cases) {
        // A new fallback server for each case, so its request log holds only that case's batches.
        CTestHttpServer fallback;
        fallback.SetRoute("/sa", Answer(503, "garbage\x01\xFF"));
        ASSERT_TRUE(Init({c.primary, fallback.Url("/sa")}, staging_, "user-1"));
        for (int n = 0; n < 3; ++n) {
            PropertiesNode properties;
            properties.SetString("label", "x");
            properties.SetInt("n", n);
            ASSERT_TRUE(Track("run_event", properties));
        }
        testing::internal::CaptureStderr();
        EXPECT_FALSE(Flush()) << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "QmAnalytics SDK send failed: garbage\x01\xFF\n") << c.name;
        // The fallback recovers: the same records arrive, once, in order.
        fallback.SetRoute("/sa", Answer(200, "ok"));
        EXPECT_TRUE(Flush()) << c.name;
        EXPECT_TRUE(Flush()) << c.name;
        const auto records = ReceivedRecords(fallback);
        // The server logs the refused 503 request too, so records 0 to 2 are the refused batch and
        // 3 to 5 the accepted retry, which repeats it byte for byte.
        ASSERT_EQ(records.size(), 6u) << c.name; // the refused batch and the accepted one
        for (int n = 0; n < 3; ++n) {
            EXPECT_EQ(records[3 + n], records[n]) << c.name;
            EXPECT_EQ(RunEventOf(records[3 + n]), "x/" + std::to_string(n)) << c.name;
        }
        Shutdown();
        // Once the records are delivered, Shutdown leaves the staging file empty.
        EXPECT_EQ(ReadFileText(staging_), "") << c.name;
    }

    // Both servers down: the records end up in the staging file.
    ASSERT_TRUE(Init({ClosedUrl(), ClosedUrl()}, staging_, "user-1"));
    ASSERT_TRUE(Track("event", PropertiesNode()));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Flush());
    const std::string written = testing::internal::GetCapturedStderr();
    EXPECT_EQ(written.rfind("QmAnalytics SDK send failed: ", 0), 0u) << written;
    Shutdown();
    const std::string staged = ReadFileText(staging_);
    // Each staged record is written as one line ending in CRLF.
    EXPECT_EQ(staged.rfind("{\"distinct_id\":\"user-1\",\"event\":\"event\",", 0), 0u) << staged;
    EXPECT_EQ(staged.substr(staged.size() - 3), "}\r\n");
}

// Shutdown keeps the record that could not be sent in the staging file. Track fails once the
// client is gone. The next client on the same staging path sends the kept record first, in the
// same batch as its own, and then empties the file.
TEST_F(AnalyticsClientTest, ShutdownKeepsUnsentRecordsForTheNextClientWhichSendsThemFirst) {
    ASSERT_TRUE(Init({ClosedUrl()}, staging_, "user-1"));
    ASSERT_TRUE(Track("earlier", PropertiesNode()));
    Shutdown();
    EXPECT_FALSE(Track("no_client", PropertiesNode()));

    ASSERT_TRUE(Init({server_.Url("/sa")}, staging_, "user-1"));
    ASSERT_TRUE(Track("later", PropertiesNode()));
    ASSERT_TRUE(Flush());
    const auto records = ReceivedRecords(server_);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_NE(records[0].find("\"event\":\"earlier\""), std::string::npos);
    EXPECT_NE(records[1].find("\"event\":\"later\""), std::string::npos);
    EXPECT_EQ(ReadFileText(staging_), "");
}

TEST_F(AnalyticsClientTest, ARecordSeesTheSuperPropertiesEitherBeforeOrAfterAChange) {
    // Built directly, with no server URLs and a clock that always returns zero. Only BuildRecord
    // is exercised, while a second thread keeps replacing and clearing the super properties.
    AnalyticsClient client({}, staging_, "user-1", [] { return std::int64_t{0}; });
    std::atomic<bool> done{false};
    std::thread registering([&] {
        for (int i = 0; !done; ++i) {
            PropertiesNode set;
            // All eight keys get the same value, whose length is i % 50, so a record that mixes
            // two registrations shows unequal values.
            const std::string value(static_cast<std::size_t>(i % 50), 'v');
            for (const char* key : {"a", "b", "c", "d", "e", "f", "g", "h"}) {
                set.SetString(key, value);
            }
            client.RegisterSuperProperties(set);
            // Clearing every seventh round means some records are built with no set at all.
            if (i % 7 == 0) {
                client.ClearSuperProperties();
            }
        }
    });
    // The backreference \1 requires "b" to "h" to equal "a". The sorted order puts these keys next
    // to each other after "$lib" and "$lib_version".
    const std::regex same("\"a\":\"(v*)\",\"b\":\"\\1\",\"c\":\"\\1\",\"d\":\"\\1\",\"e\":\"\\1\",\"f\":\"\\1\","
                          "\"g\":\"\\1\",\"h\":\"\\1\"");
    int torn = 0;
    int withSet = 0;
    for (int n = 0; n < 3000; ++n) {
        const std::string record = client.BuildRecord("event", PropertiesNode());
        if (record.find("\"a\":") == std::string::npos) {
            continue; // just cleared
        }
        ++withSet;
        torn += std::regex_search(record, same) ? 0 : 1;
    }
    done = true;
    // The thread uses client, so it is joined before client is destroyed at the end of the scope.
    registering.join();
    EXPECT_EQ(torn, 0);
    // Makes sure at least one record was actually checked and not skipped as cleared.
    EXPECT_GT(withSet, 0);
}

// The helper takes STAGING LABEL COUNT FLUSHES mode URL... and returns 0 only if Init and every
// Track succeed.
TEST_F(AnalyticsClientTest, ASecondProcessSendsTheFirstOnesRecordsAheadOfItsOwn) {
    const std::string helper = ANALYTICS_RUN_HELPER;
    const std::string log = sandbox_.Path("helper.err");
    // First run: no server reachable.
    ASSERT_EQ(
        RunAsUser({helper, staging_, "first", "3", "1", "shutdown", ClosedUrl(), ClosedUrl()}, {}, -1, log, 30000), 0);
    // The helper's stderr, collected in log, begins with the failed send.
    EXPECT_EQ(ReadFileText(log).rfind("QmAnalytics SDK send failed: ", 0), 0u) << ReadFileText(log);
    EXPECT_TRUE(server_.Requests().empty());

    // Second run: its first batch holds the first run's records, oldest first.
    ASSERT_EQ(RunAsUser({helper, staging_, "second", "2", "1", "shutdown", server_.Url("/sa")}, {}, -1, log, 30000), 0);
    std::vector<std::string> events;
    for (const std::string& record : ReceivedRecords(server_)) {
        events.push_back(RunEventOf(record));
    }
    EXPECT_EQ(events, (std::vector<std::string>{"first/0", "first/1", "first/2", "second/0", "second/1"}));
    // All five records arrive in one request: the staged ones followed by the new ones.
    EXPECT_EQ(server_.Requests().size(), 1u);
    EXPECT_EQ(ReadFileText(staging_), "");

    // A run that ends without calling Shutdown still leaves its records behind.
    ASSERT_EQ(RunAsUser({helper, staging_, "third", "1", "0", "exit", ClosedUrl()}, {}, -1, log, 30000), 0);
    const std::string staged = ReadFileText(staging_);
    // Records reach the staging file even without Shutdown, and there are no flushes in this run.
    EXPECT_EQ(RunEventOf(staged), "third/0") << staged;
    // One line means one record, because each record ends in CRLF.
    EXPECT_EQ(std::count(staged.begin(), staged.end(), '\n'), 1);
}
