// The host table against real servers on 127.0.0.2, 127.0.0.3, … (a test hosts file
// maps names to them): majority sizes, HTTPDNS over HTTPS, the size probe, flushes.
#include "download/host_table.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <httplib.h>
#include <thread>

#include "common/path_utils.h"
#include "common/sha256.h"
#include "common/simple_log.h"
#include "net/curl_global.h"
#include "platform/file_system.h"
#include "platform/host_resolver.h"
#include "tests/support/multi_address_server.h"
#include "tests/support/sandbox.h"
#include "tests/support/test_certificates.h"
#include "tests/support/test_http_server.h"

namespace ns_ZOR {
namespace {

// Set to empty in SetUp and removed in TearDown, so HTTPDNS stays off unless a test configures it,
// and a value one test sets does not carry into the next.
const char* const kHttpDnsVariables[] = {"ZEL_HTTPDNS_RESOLVERS", "ZEL_HTTPDNS_ACCOUNT_ID", "ZEL_HTTPDNS_ACCESS_KEY",
                                         "ZEL_HTTPDNS_SECRET"};

// Answers GET and HEAD with a body of this many bytes (HEAD gets only its Content-Length).
CMultiAddressServer::Handler Serving(std::size_t size) {
    // Only the length matters to the size tests, so servers built with equal sizes count as
    // agreeing on one package size.
    return [size](const httplib::Request&, httplib::Response& response) {
        response.set_content(std::string(size, 'p'), "application/octet-stream");
    };
}

// An error page: its Content-Length is not a package size.
CMultiAddressServer::Handler NotFound() {
    // The 17-byte body still gets a Content-Length, and the majority test's forbidden line
    // "ulfs_max=[17]" checks that a 404's length is never counted as a size.
    return [](const httplib::Request&, httplib::Response& response) {
        response.status = 404;
        response.set_content("<html>gone</html>", "text/html");
    };
}

// Shared through a shared_ptr between the test and the server's provider callbacks, so the
// counters outlive the request. They are atomic because the server thread writes them while the
// test thread polls.
struct CountedBody {
    std::atomic<std::size_t> produced{0}; // body bytes made so far
    std::atomic<bool> released{false};    // the server has let go of the response
};

// Refuses HEAD with 405 (headPage as its body when not empty) and answers GET with a body
// of size bytes, made on demand and counted.
CMultiAddressServer::Handler RefusingHead(const std::string& headPage, std::size_t size,
                                          std::shared_ptr<CountedBody> body) {
    return [headPage, size, body](const httplib::Request& request, httplib::Response& response) {
        if (request.method == "HEAD") {
            response.status = 405;
            if (!headPage.empty()) {
                response.set_content(headPage, "text/html");
            }
            return;
        }
        // The provider makes the body only as the server asks for it. The second callback runs
        // when the server is done with the response, and the test waits for that before trusting
        // the produced count.
        response.set_content_provider(
            size, "application/octet-stream",
            [size, body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                // One 64 KiB block of 'b' serves every write and every handler, because it is
                // static and built once.
                static const std::string chunk(64 * 1024, 'b');
                const std::size_t n = std::min(length, chunk.size());
                // Counts what is handed to the sink, at most min(length, 65536) per call, not what
                // the client actually read.
                body->produced.fetch_add(n);
                // Returning false ends the body, either once offset reaches size or when the
                // sink's write fails, as it does after the client stops reading.
                return offset < size && sink.write(chunk.data(), n);
            },
            [body](bool) { body->released.store(true); });
    };
}

// Keeps the set's iteration order, so comparing against a vector also checks that order.
std::vector<std::string> Texts(const HostAddressSet& set) {
    std::vector<std::string> texts;
    for (std::uint32_t address : set) {
        texts.push_back(Ipv4ToText(address));
    }
    return texts;
}

// A text that does not parse fails the test with that text in the message and gives 0, so the
// calling test carries on.
std::uint32_t Address(const std::string& text) {
    std::uint32_t address = 0;
    EXPECT_TRUE(ParseIpv4(text, address)) << text;
    return address;
}

// Each test starts from an empty singleton table and a sandboxed hosts file, and only sees log
// lines written after it started.
class HostTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitLogFile(L"qmZEL.log");
        // The log's directory must exist before its current contents are read for the starting
        // offset.
        CreateDirPath(GetFileDir(g_logger->CurrentPath()));
        // LogText cuts the log at this offset, so lines from earlier tests in the process cannot
        // satisfy a find.
        logStart_ = ReadFileText(g_logger->CurrentPath()).size();
        // HostTable is one instance for the whole process. Resetting before and after each test
        // keeps one test's addresses and sizes from answering another's lookups.
        HostTable::Instance().Reset();
        ::setenv("ZEL_HOSTS_FILE", sandbox_.Path("hosts").c_str(), 1);
        // HTTPDNS off unless a test configures it, whatever the build put in.
        for (const char* name : kHttpDnsVariables) {
            ::setenv(name, "", 1);
        }
        ::unsetenv("ZEL_CA_BUNDLE");
    }
    void TearDown() override {
        HostTable::Instance().Reset();
        ::unsetenv("ZEL_HOSTS_FILE");
        for (const char* name : kHttpDnsVariables) {
            ::unsetenv(name);
        }
        ::unsetenv("ZEL_CA_BUNDLE");
    }

    // Rewrites the whole hosts file, so each call replaces the earlier mapping. There is one line
    // per address for the same name, written in the given order; the table sorts them itself.
    void MapHost(const std::string& name, const std::vector<std::string>& addresses) {
        std::string text = "# test names\n";
        for (const std::string& address : addresses) {
            text += address + " " + name + "\n";
        }
        WriteFileText(sandbox_.Path("hosts"), text);
    }

    std::string LogText() const { return ReadFileText(g_logger->CurrentPath()).substr(logStart_); }

    // GetHostIps fills a vector that starts empty on every call.
    std::vector<std::string> HostIps(const std::string& host) {
        std::vector<std::string> ips;
        HostTable::Instance().GetHostIps(host, ips);
        return ips;
    }

    // Constructed before the sandbox and kept for the fixture's whole life, so every probe a test
    // makes runs inside curl's global setup.
    CCurlGlobal curl_;
    CSandbox sandbox_{false};
    std::size_t logStart_ = 0;
};

TEST(HostTableTextTest, UrlsSplitIntoSchemeHostWithPortAndPath) {
    struct Case {
        const char* url;
        bool splits;
        const char* scheme;
        const char* host;
        const char* path;
    };
    const Case cases[] = {
        {"https://cdn.test/a/setup.exe?x=1", true, "https", "cdn.test", "/a/setup.exe?x=1"},
        {"http://cdn.test:8080/setup.exe", true, "http", "cdn.test:8080", "/setup.exe"},
        {"http://cdn.test", true, "http", "cdn.test", ""},
        {"http:///setup.exe", true, "http", "", "/setup.exe"},
        {"cdn.test/setup.exe", false, "", "", ""},
    };
    for (const Case& c : cases) {
        UrlParts parts;
        ASSERT_EQ(SplitUrl(c.url, parts), c.splits) << c.url;
        EXPECT_EQ(parts.scheme, c.scheme) << c.url;
        EXPECT_EQ(parts.host, c.host) << c.url;
        EXPECT_EQ(parts.path, c.path) << c.url;
    }
}

// The rules the cases pin down. The last Content-Length wins across a redirect chain's header
// blocks. The name matches in any case but must begin a line. Blanks inside the value are dropped
// ("12 34" gives 1234). The value needs a line end after it. Anything that is not a digit, is
// empty, or does not fit in 64 bits gives 0.
TEST(HostTableTextTest, ContentLengthComesFromTheLastHeaderLine) {
    struct Case {
        const char* name;
        std::string response;
        std::int64_t expected;
    };
    const Case cases[] = {
        {"plain", "HTTP/1.1 200 OK\r\nContent-Length: 1234\r\n\r\n", 1234},
        {"redirect chain: the last one",
         "HTTP/1.1 302 Found\r\nContent-Length: 5\r\n\r\n"
         "HTTP/1.1 200 OK\r\nContent-Length: 777\r\n\r\n",
         777},
        {"blanks around and inside", "HTTP/1.1 200 OK\r\nContent-Length:  12 34\t\r\n\r\n", 1234},
        {"HTTP/2 lower-case names", "HTTP/2 200\r\ncontent-length: 99\r\n\r\n", 99},
        {"beyond 32 bits", "HTTP/1.1 200 OK\r\nContent-Length: 6442450944\r\n\r\n", 6442450944LL},
        {"another header ending in the name", "HTTP/1.1 200 OK\r\nX-Original-Content-Length: 5\r\n\r\n", 0},
        {"no line end after it", "HTTP/1.1 200 OK\r\nContent-Length: 10", 0},
        {"no header", "HTTP/1.1 200 OK\r\n\r\n", 0},
        {"not a number", "HTTP/1.1 200 OK\r\nContent-Length: 12a\r\n\r\n", 0},
        {"negative", "HTTP/1.1 200 OK\r\nContent-Length: -12\r\n\r\n", 0},
        {"empty value", "HTTP/1.1 200 OK\r\nContent-Length: \r\n\r\n", 0},
        {"too large", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseContentLength(c.response), c.expected) << c.name;
    }
}

// Quoted texts are taken from a JSON array, and blanks between tokens are allowed. An empty quoted
// text is dropped, and a truncated or empty answer gives no addresses.
TEST(HostTableTextTest, HttpDnsAnswersAreJsonArraysOfQuotedAddresses) {
    struct Case {
        const char* text;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {R"(["192.0.2.1","192.0.2.2"])", {"192.0.2.1", "192.0.2.2"}},
        {"[ \"192.0.2.1\" ,  \"192.0.2.2\"\t]", {"192.0.2.1", "192.0.2.2"}},
        {"[\"192.0.2.1\"]\n", {"192.0.2.1"}},
        {"[]", {}},
        {"[ ]", {}},
        {R"([""])", {}},
        {"[", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseHttpDnsAnswer(c.text), c.expected) << c.text;
    }
}

// The set order reads the address as a number whose least significant byte is the first
// octet: the last octet weighs most, so 127.0.0.3 comes after 127.0.0.2 and after 127.0.1.2.
TEST_F(HostTableTest, AddressesAreOrderedWithTheLastOctetWeighingMost) {
    EXPECT_EQ(HostAddressOrder::Key(Address("127.0.0.3")), 0x0300007Fu);
    EXPECT_EQ(HostAddressOrder::Key(Address("1.2.3.4")), 0x04030201u);
    const std::vector<std::string> ordered = {"128.0.0.1", "127.0.0.2", "127.1.0.2", "127.0.1.2", "127.0.0.3"};
    HostAddressSet set;
    for (const char* text : {"127.0.0.3", "127.0.1.2", "128.0.0.1", "127.0.0.2", "127.1.0.2"}) {
        set.insert(Address(text));
    }
    EXPECT_EQ(Texts(set), ordered);

    // The table keeps that order in what it hands out.
    MapHost("order.test", {"127.0.0.3", "127.0.1.2", "128.0.0.1", "127.0.0.2", "127.1.0.2"});
    // QueryHost fills the table from the hosts file that MapHost just wrote.
    ASSERT_TRUE(HostTable::Instance().QueryHost("order.test"));
    EXPECT_EQ(HostIps("order.test"), ordered);
    std::string domain;
    std::string list;
    // The list is the host's addresses joined by commas with no blanks, in set order.
    ASSERT_TRUE(HostTable::Instance().GetDomainAndIps("http://order.test/p", domain, list));
    EXPECT_EQ(domain, "order.test");
    EXPECT_EQ(list, "128.0.0.1,127.0.0.2,127.1.0.2,127.0.1.2,127.0.0.3");
}

// Handler i serves 127.0.0.(2+i). The majority is what GetUrlSize reports afterwards, and kept is
// what the table still holds for host:port.
TEST_F(HostTableTest, TheSizeMostAddressesReportWinsAndTheOthersAreDropped) {
    struct Case {
        const char* name;
        std::vector<CMultiAddressServer::Handler> answers; // for 127.0.0.2, .3, .4 …
        std::int64_t majority;                             // 0: none recorded
        std::vector<std::string> kept;
        std::vector<std::string> logged; // in this order
        const char* absent;              // a line that must not be logged
    };
    const Case cases[] = {
        {"two against one",
         {Serving(100), Serving(100), Serving(90)},
         100,
         {"127.0.0.2", "127.0.0.3"},
         {"[INFO] host ip=[127.0.0.2]", "[INFO] host ip=[127.0.0.3]", "[INFO] host ip=[127.0.0.4]",
          "[INFO] ulfs_max=[90], count=[1]", "[INFO] ulfs_max=[100], count=[2]", "[WARN] remove host ip=[127.0.0.4]",
          "[INFO] init host, vaild ip count=[2]"},
         "[WARN] remove host ip=[127.0.0.3]"},
        {"a tie goes to the smaller size",
         {Serving(100), Serving(90)},
         90,
         {"127.0.0.3"},
         {"[INFO] ulfs_max=[90], count=[1]", "[WARN] remove host ip=[127.0.0.2]",
          "[INFO] init host, vaild ip count=[1]"},
         "ulfs_max=[100]"},
        {"an error page is no size",
         {NotFound(), Serving(100), Serving(100)},
         100,
         {"127.0.0.3", "127.0.0.4"},
         {"[INFO] ulfs_max=[100], count=[2]", "[WARN] remove host ip=[127.0.0.2]",
          "[INFO] init host, vaild ip count=[2]"},
         "ulfs_max=[17]"},
        {"no size at all keeps every address",
         {NotFound(), NotFound()},
         0,
         {"127.0.0.2", "127.0.0.3"},
         {"[INFO] host ip=[127.0.0.3]", "[INFO] init host, vaild ip count=[2]"},
         "[WARN] remove host ip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The table outlives each loop pass, so every case starts empty, or a known host would
        // skip probing.
        HostTable::Instance().Reset();
        // This offset is relative to LogText, which is already cut at the fixture's start.
        const std::size_t logStart = LogText().size();
        std::vector<std::string> addresses;
        for (std::size_t i = 0; i < c.answers.size(); ++i) {
            addresses.push_back("127.0.0." + std::to_string(2 + i));
        }
        // One server per address, all on the same port, so a single URL with that port reaches
        // every address.
        CMultiAddressServer servers(addresses);
        for (std::size_t i = 0; i < c.answers.size(); ++i) {
            servers.SetHandler(addresses[i], c.answers[i]);
        }
        MapHost("cdn.test", addresses);
        // The host text keeps the port, which is how the table keys the host and what the Host
        // header must carry.
        const std::string host = "cdn.test:" + std::to_string(servers.Port());
        const std::string url = "http://" + host + "/pkg/setup.bin";

        ASSERT_TRUE(HostTable::Instance().InitHost(url));
        EXPECT_EQ(HostTable::Instance().GetUrlSize(url), c.majority);
        EXPECT_EQ(HostIps(host), c.kept);
        const std::string log = LogText().substr(logStart);
        // Each expected line is searched for after the end of the previous match, so the lines
        // must appear in this order.
        std::size_t at = 0;
        for (const std::string& line : c.logged) {
            const std::size_t found = log.find(line, at);
            ASSERT_NE(found, std::string::npos) << line << "\nin:\n" << log;
            at = found + line.size();
        }
        EXPECT_EQ(log.find(c.absent), std::string::npos) << log;
        // Every address was asked on the URL's port, for the URL's path, naming the host with its port.
        for (const std::string& address : addresses) {
            const std::vector<TestRequest> requests = servers.Requests(address);
            ASSERT_FALSE(requests.empty()) << address;
            EXPECT_EQ(requests[0].method, "HEAD") << address;
            EXPECT_EQ(requests[0].path, "/pkg/setup.bin") << address;
            EXPECT_EQ(requests[0].headers.at("Host"), host) << address;
            EXPECT_EQ(requests[0].headers.at("Cache-Control"), "no-cache") << address;
            EXPECT_EQ(requests[0].headers.at("Pragma"), "no-cache") << address;
        }
        // Known hosts are not probed again.
        const std::size_t before = servers.Requests(addresses[0]).size();
        // The host is already in the table, so this second InitHost must not reach the first
        // address again.
        ASSERT_TRUE(HostTable::Instance().InitHost(url));
        EXPECT_EQ(servers.Requests(addresses[0]).size(), before);
    }
}

// Twelve addresses all report 64 bytes, and probing is expected to stop after ten of them agree.
TEST_F(HostTableTest, ProbingStopsOnceTenAddressesAgree) {
    std::vector<std::string> addresses;
    for (int last = 2; last <= 13; ++last) {
        addresses.push_back("127.0.0." + std::to_string(last));
    }
    CMultiAddressServer servers(addresses);
    for (const std::string& address : addresses) {
        servers.SetHandler(address, Serving(64));
    }
    MapHost("many.test", addresses);
    const std::string host = "many.test:" + std::to_string(servers.Port());
    ASSERT_TRUE(HostTable::Instance().InitHost("http://" + host + "/p"));
    // In address order the first ten agree; the last two are never asked and are not kept.
    const std::vector<std::string> firstTen(addresses.begin(), addresses.begin() + 10);
    EXPECT_EQ(HostIps(host), firstTen);
    EXPECT_EQ(servers.Requests("127.0.0.11").size(), 1u);
    EXPECT_TRUE(servers.Requests("127.0.0.12").empty());
    EXPECT_TRUE(servers.Requests("127.0.0.13").empty());
    EXPECT_NE(LogText().find("[INFO] ulfs_max=[64], count=[10]"), std::string::npos);
}

// The cases are an empty URL, no scheme, a scheme with an empty host, and a name under the
// reserved .invalid suffix that the hosts file does not map.
TEST_F(HostTableTest, UnresolvableHostsAndBadUrlsFail) {
    struct Case {
        const char* url;
        const char* logged;
    };
    const Case cases[] = {
        {"", "[ERROR] init host url is empty."},
        {"no-scheme.test/p", "[ERROR] parse url failed!"},
        {"http:///p", "[ERROR] parse url failed!"},
        {"http://nowhere.invalid:8080/p", "[ERROR] query host failed!"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(HostTable::Instance().InitHost(c.url)) << c.url;
        EXPECT_NE(LogText().find(c.logged), std::string::npos) << c.url;
    }
    // HTTPDNS is not configured here: it is skipped with a line of its own.
    const std::string log = LogText();
    EXPECT_NE(log.find("[INFO] httpdns not configured, skipped."), std::string::npos);
    EXPECT_NE(log.find("[INFO] query host=[nowhere.invalid:8080], ip count=[0]."), std::string::npos);
    // A failed lookup records nothing for the URL.
    EXPECT_FALSE(HostTable::Instance().HasHostInfo("http://nowhere.invalid:8080/p"));
}

// Adds an HTTPS resolver that the test CA makes trusted, plus account settings. The handler
// records each request's target and parameters under lock_, because it runs on the server thread.
class HttpDnsTest : public HostTableTest {
protected:
    void SetUp() override {
        HostTableTest::SetUp();
        ::setenv("ZEL_CA_BUNDLE", GetTestCertificates().caFile.c_str(), 1);
        ::setenv("ZEL_HTTPDNS_ACCOUNT_ID", "139450", 1);
        ::setenv("ZEL_HTTPDNS_ACCESS_KEY", "ak-test-key", 1);
        ::setenv("ZEL_HTTPDNS_SECRET", "s3cret", 1);
        // Every resolve request gets answer_ as its body, whatever it asks for.
        resolver_.SetHandler("/resolve", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard<std::mutex> guard(lock_);
            targets_.push_back(request.target);
            params_.push_back(request.params);
            response.set_content(answer_, "application/json");
        });
        // Only a comment is mapped, so any address must come from HTTPDNS.
        WriteFileText(sandbox_.Path("hosts"), "# nothing mapped\n");
    }

    // The resolver list may hold several comma-separated entries with blanks, which are tried in
    // order. The answer is changed under the same lock the handler reads it with.
    void Configure(const std::string& resolvers, const std::string& answer) {
        ::setenv("ZEL_HTTPDNS_RESOLVERS", resolvers.c_str(), 1);
        std::lock_guard<std::mutex> guard(lock_);
        answer_ = answer;
    }
    std::string Resolver() const { return "127.0.0.1:" + std::to_string(resolver_.Port()); }

    CTestHttpServer resolver_{CTestHttpServer::Scheme::Https};
    std::mutex lock_;
    std::string answer_;
    std::vector<std::string> targets_;
    std::vector<httplib::Params> params_;
};

TEST_F(HttpDnsTest, AHostOnlyHttpDnsKnowsIsResolvedAndProbed) {
    CMultiAddressServer servers({"127.0.0.2", "127.0.0.3"});
    servers.SetHandler("127.0.0.2", Serving(100));
    servers.SetHandler("127.0.0.3", Serving(100));
    // The first resolver fails (plain HTTP where TLS is expected): the second is asked.
    CTestHttpServer plain;
    // The answer lists .3 before .2. The table still keeps them in set order, as the next check
    // shows.
    Configure("127.0.0.1:" + std::to_string(plain.Port()) + ", " + Resolver(), R"([ "127.0.0.3" , "127.0.0.2" ])");
    const std::string host = "dns-only.invalid:" + std::to_string(servers.Port());
    const std::string url = "http://" + host + "/setup.bin";

    ASSERT_TRUE(HostTable::Instance().InitHost(url));
    EXPECT_EQ(HostIps(host), (std::vector<std::string>{"127.0.0.2", "127.0.0.3"}));
    EXPECT_EQ(HostTable::Instance().GetUrlSize(url), 100);
    // The probe goes to the resolved address but names the original host with its port.
    EXPECT_EQ(servers.Requests("127.0.0.2").at(0).headers.at("Host"), host);

    // The signed query: the key is the digest of uid + secret + ts + name + ak.
    std::lock_guard<std::mutex> guard(lock_);
    // Only the HTTPS resolver records requests, so exactly one entry means it was asked once after
    // the plain server failed.
    ASSERT_EQ(params_.size(), 1u);
    // A missing parameter becomes "<missing>", so it fails the comparisons below instead of
    // throwing.
    const auto value = [this](const char* name) {
        const auto found = params_[0].find(name);
        return found == params_[0].end() ? std::string("<missing>") : found->second;
    };
    const std::string ts = value("ts");
    ASSERT_FALSE(ts.empty());
    EXPECT_EQ(ts.find_first_not_of("0123456789"), std::string::npos);
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // ts is whole seconds since the epoch. A 600-second window allows for a slow run or a clock
    // that moves.
    EXPECT_LE(std::llabs(now - std::stoll(ts)), 600);
    // The digest covers the texts joined with no separators, and the name is the host without its
    // port.
    const std::string key = Sha256Hex("139450s3cret" + ts + "dns-only.invalidak-test-key");
    // Compared as one exact string, so the order of the query parameters matters too.
    EXPECT_EQ(targets_[0],
              "/resolve?type=1&short=1&uid=139450&ak=ak-test-key&name=dns-only.invalid&ts=" + ts + "&key=" + key);

    const std::string log = LogText();
    const std::size_t httpDns = log.find("[INFO] query httpdns, host=[" + host + "], ip count=[2].");
    const std::size_t query = log.find("[INFO] query host=[" + host + "], ip count=[2].");
    ASSERT_NE(httpDns, std::string::npos) << log;
    ASSERT_NE(query, std::string::npos) << log;
    // The HTTPDNS line must be logged before the overall query line for the same host.
    EXPECT_LT(httpDns, query);
}

TEST_F(HttpDnsTest, AnswersAreParsedAndOnlyAddressesAreKept) {
    struct Case {
        const char* name;
        bool configured;
        bool trusted; // the resolver's certificate is trusted
        const char* answer;
        std::vector<std::string> answered; // what QueryHttpDns hands back
        std::vector<std::string> resolved; // the host's addresses afterwards, in set order
        const char* logged;
    };
    const Case cases[] = {
        {"blanks around quoted addresses",
         true,
         true,
         "[ \"127.0.0.5\" ,\t\"127.0.0.4\" ]",
         {"127.0.0.5", "127.0.0.4"},
         {"127.0.0.4", "127.0.0.5"},
         "[INFO] query httpdns, host=[void.invalid], ip count=[2]."},
        {"empty array", true, true, "[]", {}, {}, "[INFO] query httpdns, host=[void.invalid], ip count=[0]."},
        {"texts that are no addresses",
         true,
         true,
         R"(["example", "300.1.1.1"])",
         {"example", "300.1.1.1"},
         {},
         "[WARN] httpdns, not an address=[300.1.1.1]."},
        {"untrusted resolver", true, false, R"(["127.0.0.5"])", {}, {}, "curl easy perform failed"},
        {"not configured", false, true, R"(["127.0.0.5"])", {}, {}, "[INFO] httpdns not configured, skipped."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostTable::Instance().Reset();
        const std::size_t logStart = LogText().size();
        // An empty resolver list is what "not configured" means here.
        Configure(c.configured ? Resolver() : "", c.answer);
        if (!c.trusted) {
            ::unsetenv("ZEL_CA_BUNDLE");
        }
        // Starts non-empty, so the test also checks that QueryHttpDns replaces the output, even
        // when it fails.
        std::vector<std::string> answered = {"stale"};
        // The result is true only when the answer held at least one text.
        EXPECT_EQ(HostTable::Instance().QueryHttpDns("void.invalid", answered), !c.answered.empty());
        EXPECT_EQ(answered, c.answered);
        EXPECT_EQ(HostTable::Instance().QueryHost("void.invalid"), !c.resolved.empty());
        EXPECT_EQ(HostIps("void.invalid"), c.resolved);
        EXPECT_NE(LogText().substr(logStart).find(c.logged), std::string::npos) << LogText().substr(logStart);
        ::setenv("ZEL_CA_BUNDLE", GetTestCertificates().caFile.c_str(), 1);
    }
}

TEST_F(HostTableTest, TheGetFallbackReadsTheSizeWithoutTheBody) {
    // HEAD is refused; the GET announces a large body that is produced on demand and counted.
    constexpr std::size_t kBodySize = 256u * 1024 * 1024;
    struct Case {
        const char* name;
        const char* headPage; // the 405 answer's body; empty: no Content-Length worth reading
    };
    const Case cases[] = {{"405 without a length", ""}, {"405 with an error page", "<html>no HEAD</html>"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTestHttpServer server;
        auto body = std::make_shared<CountedBody>();
        server.SetHandler("/big", RefusingHead(c.headPage, kBodySize, body));

        // The HEAD gives no usable length, so the size must come from the GET's headers.
        EXPECT_EQ(HostTable::Instance().ProbeContentLength(server.Url("/big"), "cdn.test"),
                  static_cast<std::int64_t>(kBodySize));
        const std::vector<TestRequest> requests = server.Requests();
        // Exactly one HEAD and then one GET, so the fallback makes no second GET.
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0].method, "HEAD");
        EXPECT_EQ(requests[1].method, "GET");
        // The URL points at the test server's own address, but the Host header carries the name
        // passed in.
        EXPECT_EQ(requests[1].headers.at("Host"), "cdn.test");
        // Once the server has let go of the response, it has produced only a small part of the body.
        for (int i = 0; i < 1000 && !body->released.load(); ++i) {
            // Polls for up to 1000 × 10 ms, which is 10 s, for the server to release the response.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(body->released.load());
        // Less than 64 MiB of the 256 MiB body was made, so the client stopped after reading the
        // headers.
        EXPECT_LT(body->produced.load(), kBodySize / 4);
    }
}

TEST_F(HostTableTest, AHeadAnswerGivesAnySizeWithoutAGet) {
    // Packages are large: an announced length is a size, never an answer too long to keep.
    const std::int64_t sizes[] = {4321, 5LL * 1024 * 1024, 5368709120LL};
    for (const std::int64_t size : sizes) {
        SCOPED_TRACE(size);
        CTestHttpServer server;
        // HEAD gets headers announcing size bytes and no body. A GET gets a 503, so a size can
        // only have come from the HEAD.
        server.SetHandler("/pkg", [size](const httplib::Request& request, httplib::Response& response) {
            if (request.method != "HEAD") {
                response.status = 503;
                return;
            }
            response.set_content_provider(static_cast<std::size_t>(size), "application/octet-stream",
                                          [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
        });
        EXPECT_EQ(HostTable::Instance().ProbeContentLength(server.Url("/pkg"), "cdn.test"), size);
        const std::vector<TestRequest> requests = server.Requests();
        // A single request shows that a good HEAD answer is never followed by a GET.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, "HEAD");
    }
}

TEST_F(HostTableTest, ProbesOfUnreachableOrSizelessServersGiveZero) {
    CTestHttpServer server;
    TestRoute page;
    page.status = 500;
    page.body = "<html>busy</html>";
    server.SetRoute("/error", page);
    TestRoute empty;
    server.SetRoute("/empty", empty);
    // A 500 with a body still has a length, but it is not counted as a size.
    EXPECT_EQ(HostTable::Instance().ProbeContentLength(server.Url("/error"), ""), 0);
    // A route with an empty body reports no size.
    EXPECT_EQ(HostTable::Instance().ProbeContentLength(server.Url("/empty"), ""), 0);
    // A connection with no reply at all also gives 0.
    EXPECT_EQ(HostTable::Instance().ProbeContentLength(server.EmptyReplyUrl(), ""), 0);
    // A redirect is followed; the final answer's length counts.
    TestRoute file;
    file.body = std::string(4321, 'f');
    server.SetRoute("/file", file);
    server.SetRedirect("/moved", server.Url("/file"));
    // The length read is the final 4321-byte answer's, not the redirect's.
    EXPECT_EQ(HostTable::Instance().ProbeContentLength(server.Url("/moved"), ""), 4321);
}

// Both addresses serve 100 bytes. The reporter's two events are recorded in cleared_ and queried_,
// in the order they fire.
class TaskHostTest : public HostTableTest {
protected:
    void SetUp() override {
        HostTableTest::SetUp();
        servers_.SetHandler("127.0.0.2", Serving(100));
        servers_.SetHandler("127.0.0.3", Serving(100));
        MapHost("cdn.test", {"127.0.0.2", "127.0.0.3"});
        reporter_.dnsCacheCleared = [this](int code) { cleared_.push_back(code); };
        reporter_.dnsQueried = [this](const std::string& domain, const std::string& list) {
            queried_.push_back(domain + ":" + list);
        };
    }

    // addresses_ is preset to "stale" so the tests see whether InitTaskHost replaced it.
    // totalSize_ is only changed when a size is reported.
    bool Run(bool clear, int result = 0) {
        addresses_ = {"stale"};
        return InitTaskHost(url_, clear, result, reporter_, addresses_, totalSize_);
    }

    // Declared before host_ and url_ because their initializers read servers_.Port(), and members
    // are initialized in declaration order.
    CMultiAddressServer servers_{{"127.0.0.2", "127.0.0.3"}};
    std::string host_ = "cdn.test:" + std::to_string(servers_.Port());
    std::string url_ = "http://" + host_ + "/setup.bin";
    TaskHostReporter reporter_;
    std::vector<int> cleared_;
    std::vector<std::string> queried_;
    std::vector<std::string> addresses_;
    std::int64_t totalSize_ = -1;
};

TEST_F(TaskHostTest, TheFirstCallResolvesAndLaterCallsReuseTheTable) {
    ASSERT_TRUE(Run(false));
    const std::vector<std::string> both = {"127.0.0.2", "127.0.0.3"};
    EXPECT_EQ(addresses_, both);
    EXPECT_EQ(totalSize_, 100);
    // The first run reports the domain with its port and the joined address list once.
    EXPECT_EQ(queried_, std::vector<std::string>{host_ + ":127.0.0.2,127.0.0.3"});
    EXPECT_TRUE(cleared_.empty());

    // A second task for the same URL takes the table's answer without asking anyone.
    totalSize_ = -1;
    ASSERT_TRUE(Run(false));
    EXPECT_EQ(addresses_, both);
    // Reusing the table leaves totalSize_ untouched, so the size comes only from a fresh
    // resolution.
    EXPECT_EQ(totalSize_, -1);
    EXPECT_EQ(queried_.size(), 1u);
    // One HEAD in total: the second task made no request.
    EXPECT_EQ(servers_.Requests("127.0.0.2").size(), 1u);
}

TEST_F(TaskHostTest, ClearingFlushesTheTableKeepsTheSizeAndResolvesAgain) {
    ASSERT_TRUE(Run(false));
    HostTable& table = HostTable::Instance();
    // Flushing forgets the addresses but keeps the URL's size, as the next three checks show.
    table.FlushHosts();
    EXPECT_FALSE(table.HasHostInfo(url_));
    EXPECT_TRUE(HostIps(host_).empty());
    EXPECT_EQ(table.GetUrlSize(url_), 100);

    // Now one address disagrees; a cleared run raises the cache event with the current result.
    ASSERT_TRUE(Run(false));
    servers_.SetHandler("127.0.0.3", Serving(90));
    totalSize_ = -1;
    // Clearing a known host raises the cache event with the result passed in, here 3.
    ASSERT_TRUE(Run(true, 3));
    EXPECT_EQ(cleared_, std::vector<int>{3});
    EXPECT_EQ(addresses_, std::vector<std::string>{"127.0.0.3"}); // tie: the smaller size
    EXPECT_EQ(totalSize_, 90);
    ASSERT_EQ(queried_.size(), 3u);
    EXPECT_EQ(queried_.back(), host_ + ":127.0.0.3");
    // The first address was probed once for each of the three resolutions.
    EXPECT_EQ(servers_.Requests("127.0.0.2").size(), 3u);

    // Clearing an unknown host raises nothing.
    table.Reset();
    // After Reset the host is unknown, so clearing it raises no event, and cleared_ keeps only the
    // earlier 3.
    ASSERT_TRUE(Run(true, 5));
    EXPECT_EQ(cleared_, std::vector<int>{3});
}

TEST_F(TaskHostTest, FailuresLeaveNoAddressesAndTheSizeAlone) {
    struct Case {
        const char* name;
        std::string url;
        bool ok;
        std::int64_t size;
        const char* logged;
    };
    servers_.SetHandler("127.0.0.2", NotFound());
    servers_.SetHandler("127.0.0.3", NotFound());
    // An unresolvable host and a text without a scheme fail and leave totalSize_ at -1. When no
    // address reports a size, the run succeeds with both addresses kept and the size still -1.
    const Case cases[] = {
        {"unresolvable", "http://gone.invalid/setup.bin", false, -1, "[ERROR] multi, get dns info failed!"},
        {"not a URL", "setup.bin", false, -1, "[ERROR] multi, get dns info failed!"},
        {"no size reported", url_, true, -1, "[INFO] init host, vaild ip count=[2]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostTable::Instance().Reset();
        const std::size_t logStart = LogText().size();
        // url_ is reassigned per case because Run always reads the member.
        url_ = c.url;
        totalSize_ = -1;
        EXPECT_EQ(Run(false), c.ok);
        EXPECT_EQ(totalSize_, c.size);
        // On failure the stale entry must be cleared, and on success it is replaced by real
        // addresses.
        EXPECT_EQ(addresses_.empty(), !c.ok);
        EXPECT_NE(LogText().substr(logStart).find(c.logged), std::string::npos);
    }
}

} // namespace
} // namespace ns_ZOR
