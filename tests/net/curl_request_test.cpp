// The request helpers against the in-process test server: bodies, headers,
// redirects, error pages, TLS trust and transfer failures.
#include "net/curl_request.h"

#include <cstdlib>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "net/base64.h"
#include "net/curl_form_data_request.h"
#include "net/curl_global.h"
#include "net/curl_transfer_options.h"
#include "tests/support/sandbox.h"
#include "tests/support/test_certificates.h"
#include "tests/support/test_http_server.h"

namespace {

// Widens each char into one wide character without any decoding, so it only suits the plain ASCII
// URLs these tests build.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

class CurlRequestTest : public ::testing::Test {
protected:
    // The variable is cleared before and after each test, so a CA bundle set by the HTTPS test, or
    // one already in the environment, never reaches any other test.
    void SetUp() override { ::unsetenv("ZEL_CA_BUNDLE"); }
    void TearDown() override { ::unsetenv("ZEL_CA_BUNDLE"); }

    // Code starts at -1, so a helper that never sets it cannot pass for success (0). With capture
    // true the answer also holds the response header block, as the redirect and HEAD tests check.
    std::string Fetch(int type, const std::string& url, int& code, bool capture = false,
                      const std::vector<std::string>& headers = {}, const std::string& body = {}) {
        code = -1;
        return CurlRequest(type, Wide(url), headers, !capture, capture, body, code);
    }

    // Built before each test body and destroyed after it, so it spans every request the test
    // makes.
    CCurlGlobal curl_;
};

TEST_F(CurlRequestTest, BodiesComeBackWithCrLfPairsRemovedAndEveryOtherByteKept) {
    CTestHttpServer server;
    struct Case {
        const char* name;
        std::string body;
        std::string expected;
    };
    // Only CR LF pairs are removed: the lone LF and the trailing lone CR stay. The 7-byte body
    // with NULs comes back as 5 bytes, so the answer is not cut at a zero byte. The 3 MiB case
    // only passes while kMaxAnswerBytes is at least that large.
    const Case cases[] = {
        {"crlf", "line1\r\nline2\nline3\r", "line1line2\nline3\r"},
        {"nul bytes", std::string("a\0b\0\r\n\0", 7), std::string("a\0b\0\0", 5)},
        {"empty", "", ""},
        {"large", std::string(3 * 1024 * 1024, 'x'), std::string(3 * 1024 * 1024, 'x')},
    };
    for (const Case& c : cases) {
        TestRoute route;
        route.body = c.body;
        // The same path is reinstalled on each pass, so each case gets a fresh route.
        server.SetRoute("/b", route);
        int code = -1;
        EXPECT_EQ(Fetch(Get, server.Url("/b"), code), c.expected) << c.name;
        // Zero is CURLE_OK.
        EXPECT_EQ(code, 0) << c.name;
    }
}

TEST_F(CurlRequestTest, AnswersLongerThanTheCapAreDroppedWhateverTheirFraming) {
    CTestHttpServer server;
    // An answer of exactly kMaxAnswerBytes bytes is accepted. The declared route is one byte
    // longer and carries its length up front.
    const std::string atCap(kMaxAnswerBytes, 'a');
    TestRoute fits;
    fits.body = atCap;
    server.SetRoute("/fits", fits);
    TestRoute declared;
    declared.body = atCap + "b";
    server.SetRoute("/declared", declared);
    // Chunked: no Content-Length to refuse up front, so the cap must stop the transfer itself.
    server.SetHandler("/chunked", [](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("application/json", [](std::size_t offset, httplib::DataSink& sink) {
            // Keeps writing 64 KiB chunks until the offset passes twice the cap. The stream
            // therefore always outruns the limit, and only the client side can stop it early.
            if (offset > 2 * kMaxAnswerBytes) {
                sink.done();
                return true;
            }
            const std::string chunk(64 * 1024, '[');
            return sink.write(chunk.data(), chunk.size());
        });
    });
    struct Case {
        const char* path;
        bool capture;
        int code;
        std::size_t size;
    };
    // Every over-cap case yields an empty answer rather than a truncated one. This holds with and
    // without header capture, so the limit covers both modes.
    const Case cases[] = {
        {"/fits", false, CURLE_OK, kMaxAnswerBytes},
        {"/declared", false, CURLE_FILESIZE_EXCEEDED, 0},
        {"/chunked", false, CURLE_FILESIZE_EXCEEDED, 0},
        {"/chunked", true, CURLE_FILESIZE_EXCEEDED, 0},
    };
    for (const Case& c : cases) {
        int code = -1;
        const std::string answer = Fetch(Get, server.Url(c.path), code, c.capture);
        EXPECT_EQ(code, c.code) << c.path;
        EXPECT_EQ(answer.size(), c.size) << c.path;
    }
    // A HEAD only announces the size; a package far beyond the cap is fine.
    server.SetHandler("/package", [](const httplib::Request&, httplib::Response& response) {
        // 5368709120 is 5 × 1024³ bytes, far above the cap. Because a HEAD carries no body, only
        // the announced length is seen.
        response.set_header("Content-Length", "5368709120");
    });
    int headCode = -1;
    // With capture on, the announced size comes back in the header text, and the request still
    // succeeds.
    const std::string headers = Fetch(Head, server.Url("/package"), headCode, true);
    EXPECT_EQ(headCode, CURLE_OK);
    EXPECT_NE(headers.find("Content-Length: 5368709120"), std::string::npos) << headers;

    CSandbox sandbox;
    const std::string upload = sandbox.Path("upload.txt");
    WriteFileText(upload, "x");
    int code = -1;
    // The multipart helper reads the same endless chunked answer and is held to the same cap.
    EXPECT_EQ(CurlFormDataRequest(server.Url("/chunked"), {}, upload, code), "");
    EXPECT_EQ(code, CURLE_FILESIZE_EXCEEDED);
}

TEST_F(CurlRequestTest, PostSendsTheBodyAndTheHeaderLines) {
    CTestHttpServer server;
    TestRoute route;
    route.body = "{\"code\":0}";
    server.SetRoute("/api", route);
    int code = -1;
    // The 11-byte body contains a NUL, so the sent length must come from the string and not from a
    // C-string scan.
    const std::string body = std::string("{\"k\":\"v\0w\"}", 11);
    EXPECT_EQ(Fetch(Post, server.Url("/api"), code, false, {"Content-Type: application/json", "X-Sign: abc"}, body),
              "{\"code\":0}");
    EXPECT_EQ(code, 0);
    // Exactly one recorded request: the POST went out once, with no retry or extra request.
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, body);
    EXPECT_EQ(requests[0].headers.at("X-Sign"), "abc");
    EXPECT_EQ(requests[0].headers.at("Content-Type"), "application/json");
}

TEST_F(CurlRequestTest, HeadAndHeaderCaptureThroughARedirectChain) {
    CTestHttpServer server;
    TestRoute route;
    route.body = "payload\r\n";
    server.SetRoute("/file", route);
    // The chain goes /one to an absolute URL, /two to a relative one with 301, and ends at /file
    // with 200. The captured text must show each hop's status line in that order.
    server.SetRedirect("/one", server.Url("/two"));
    server.SetRedirect("/two", "/file", 301);
    int code = -1;
    const std::string text = Fetch(Get, server.Url("/one"), code, true);
    EXPECT_EQ(code, 0);
    ASSERT_EQ(text.rfind("HTTP/1.1 302", 0), 0u) << text;
    const auto second = text.find("HTTP/1.1 301");
    const auto third = text.find("HTTP/1.1 200");
    ASSERT_NE(second, std::string::npos);
    ASSERT_NE(third, std::string::npos);
    EXPECT_LT(second, third);
    EXPECT_NE(text.find("Content-Length: 9\r\n"), std::string::npos);
    // The 11 characters are the 4 of the header terminator plus "payload". The header lines keep
    // their CR LF, and only the 9-byte body, per its Content-Length, loses its pair.
    EXPECT_EQ(text.substr(text.size() - 11), "\r\n\r\npayload"); // headers end, body without its CR LF

    // A HEAD with capture gives the status line and headers but never the body.
    const std::string head = Fetch(Head, server.Url("/file"), code, true);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(head.rfind("HTTP/1.1 200", 0), 0u);
    EXPECT_EQ(head.find("payload"), std::string::npos);
}

TEST_F(CurlRequestTest, ErrorPagesAreAnswersNotFailures) {
    CTestHttpServer server;
    TestRoute route;
    route.status = 500;
    route.body = "<html>busy</html>";
    server.SetRoute("/busy", route);
    int code = -1;
    // /missing has no route and gets the server's not-found page. Like the 500 page below, it
    // comes back as the answer with code 0, so HTTP error statuses are not transfer failures.
    EXPECT_EQ(Fetch(Get, server.Url("/missing"), code), "<html>not found</html>");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Fetch(Get, server.Url("/busy"), code), "<html>busy</html>");
    EXPECT_EQ(code, 0);
}

TEST_F(CurlRequestTest, TransferFailuresReportLibcurlCodes) {
    CTestHttpServer server;
    TestRoute truncated;
    truncated.body = "0123456789";
    truncated.fault.declaredLength = 100;
    server.SetRoute("/truncated", truncated);
    // A redirect from HTTP to a file URL must end in CURLE_UNSUPPORTED_PROTOCOL, so following
    // redirects never reads local files.
    server.SetRedirect("/to-file", "file:///etc/passwd");

    // A port nobody listens on: the helper's server is stopped after taking one.
    int closedPort = 0;
    {
        // The server is destroyed at the end of the block, which leaves a port that just had a
        // listener and now refuses connections.
        CTestHttpServer gone;
        closedPort = gone.Port();
    }
    struct Case {
        const char* name;
        std::string url;
        std::vector<int> codes;
        std::string partial;
    };
    // The unreachable case uses a reserved documentation address. Whether the connect fails fast
    // or runs into the time limit depends on the network, so both codes are accepted.
    const Case cases[] = {
        {"refused", "http://127.0.0.1:" + std::to_string(closedPort) + "/", {CURLE_COULDNT_CONNECT}, ""},
        {"empty reply", server.EmptyReplyUrl(), {CURLE_GOT_NOTHING}, ""},
        {"short body", server.Url("/truncated"), {CURLE_PARTIAL_FILE}, "0123456789"},
        {"redirect to file", server.Url("/to-file"), {CURLE_UNSUPPORTED_PROTOCOL}, ""},
        {"not a url", "no scheme here", {CURLE_URL_MALFORMAT}, ""},
        {"unreachable", "http://192.0.2.1:9/", {CURLE_COULDNT_CONNECT, CURLE_OPERATION_TIMEDOUT}, ""},
    };
    for (const Case& c : cases) {
        int code = -1;
        const std::string text = Fetch(Get, c.url, code);
        // A case passes when the code is any of those listed. For the short body, the 10 bytes
        // that arrived of the 100 declared are still returned alongside CURLE_PARTIAL_FILE.
        EXPECT_NE(std::find(c.codes.begin(), c.codes.end(), code), c.codes.end()) << c.name << " code " << code;
        EXPECT_EQ(text, c.partial) << c.name;
    }
}

TEST_F(CurlRequestTest, TotalTimeLimitEndsAStalledTransferWithWhatArrived) {
    CTestHttpServer server;
    TestRoute route;
    route.body = std::string(1000, 'a') + std::string(1000, 'b');
    route.fault.stallAfterBytes = 1000;
    // The server sends 1000 bytes, then stalls for 11 s. The expected timeout means the helper's
    // total time limit is shorter than that. The bytes received before the stall are kept, not
    // discarded.
    route.fault.stallMs = 11000;
    server.SetRoute("/stall", route);
    int code = -1;
    const std::string text = Fetch(Get, server.Url("/stall"), code);
    EXPECT_EQ(code, CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(text, std::string(1000, 'a'));
}

TEST_F(CurlRequestTest, HttpsTrustsOnlyTheConfiguredAuthority) {
    CTestHttpServer trusted(CTestHttpServer::Scheme::Https);
    CTestHttpServer selfSigned(CTestHttpServer::Scheme::HttpsSelfSigned);
    TestRoute route;
    route.body = "secret";
    trusted.SetRoute("/s", route);
    selfSigned.SetRoute("/s", route);
    int code = -1;

    // Without our CA even the properly signed server is refused: checks are on.
    EXPECT_EQ(Fetch(Get, trusted.Url("/s"), code), "");
    EXPECT_EQ(code, CURLE_PEER_FAILED_VERIFICATION);

    ::setenv("ZEL_CA_BUNDLE", GetTestCertificates().caFile.c_str(), 1);
    EXPECT_EQ(Fetch(Get, trusted.Url("/s"), code), "secret");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Fetch(Get, selfSigned.Url("/s"), code), "");
    EXPECT_EQ(code, CURLE_PEER_FAILED_VERIFICATION);
    // The scheme's case does not switch anything off either.
    EXPECT_EQ(Fetch(Get, "HTTPS://127.0.0.1:" + std::to_string(selfSigned.Port()) + "/s", code), "");
    EXPECT_EQ(code, CURLE_PEER_FAILED_VERIFICATION);
    // Zero recorded requests means every refusal happened during the handshake, before any HTTP
    // request was sent.
    EXPECT_EQ(selfSigned.RequestCount("/s"), 0u); // nothing was sent to the impostor
}

TEST_F(CurlRequestTest, FormUploadSendsTheFileAsThePartNamedFile) {
    CTestHttpServer server;
    std::string received;
    std::string fileName;
    // The handler copies the part named "file" into the locals it captures by reference. If no
    // such part arrives, received stays empty.
    server.SetHandler("/upload", [&](const httplib::Request& request, httplib::Response& response) {
        if (request.has_file("file")) {
            const auto file = request.get_file_value("file");
            received = file.content;
            fileName = file.filename;
        }
        response.set_content("{\"code\":0}\r\n", "application/json");
    });
    CSandbox sandbox;
    const std::string path = sandbox.Path("logs.zip");
    // These 14 bytes include NULs and a CR LF, so the upload must carry the file's bytes exactly
    // as stored.
    const std::string content = std::string("PK\x03\x04\0\0binary\r\n", 14);
    WriteFileText(path, content);
    int code = -1;
    // The server's trailing CR LF is removed from the answer here as well.
    EXPECT_EQ(CurlFormDataRequest(server.Url("/upload"), {"X-Token: t"}, path, code), "{\"code\":0}");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(received, content);
    EXPECT_EQ(fileName, "logs.zip");
    EXPECT_EQ(server.Requests().back().headers.at("X-Token"), "t");

    received.clear();
    code = -1;
    // For a missing file the helper returns an empty answer with a nonzero code. received was
    // cleared first, so staying empty shows that no file part arrived.
    EXPECT_EQ(CurlFormDataRequest(server.Url("/upload"), {}, sandbox.Path("missing.zip"), code), "");
    EXPECT_NE(code, 0);
    EXPECT_TRUE(received.empty());
}

// Bytes already in memory go out as the same part a file would: name, file
// name, type and every byte.
TEST(CurlFormDataRequest, BytesGoOutAsTheFilePartWould) {
    CTestHttpServer server;
    std::vector<httplib::MultipartFormData> parts;
    server.SetHandler("/upload", [&](const httplib::Request& request, httplib::Response& response) {
        if (request.has_file("file")) {
            parts.push_back(request.get_file_value("file"));
        }
        response.set_content("{\"code\":0}", "application/json");
    });
    CSandbox sandbox;
    const std::string content = std::string("log\0line\r\n", 11);
    WriteFileText(sandbox.Path("qmZEL.log"), content);
    int code = -1;
    EXPECT_EQ(CurlFormDataRequest(server.Url("/upload"), {}, sandbox.Path("qmZEL.log"), code), "{\"code\":0}");
    // This overload takes a file name and the bytes instead of a path. The path variant sent only
    // the base name "qmZEL.log", so both parts must match in name, content type and content.
    EXPECT_EQ(CurlFormDataRequest(server.Url("/upload"), {}, "qmZEL.log", content, code), "{\"code\":0}");
    EXPECT_EQ(code, 0);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[1].content, content);
    EXPECT_EQ(parts[1].filename, parts[0].filename);
    EXPECT_EQ(parts[1].content_type, parts[0].content_type);
    EXPECT_EQ(parts[1].content, parts[0].content);
}

TEST(RemoveAll, RemovesEveryOccurrenceWithoutOverlap) {
    struct Case {
        std::string text;
        std::string separator;
        std::string expected;
    };
    // "\r\r\n\n" becomes "\r\n" because the pair formed by removing the middle one is not
    // rescanned. "aaa" minus "aa" leaves "a" since matches do not overlap. An empty separator
    // leaves the text as it is.
    const Case cases[] = {
        {"a\r\nb\r\n", "\r\n", "ab"}, {"\r\r\n\n", "\r\n", "\r\n"}, {"aaa", "aa", "a"},
        {"abc", "", "abc"},           {"", "x", ""},               {"xyx", "xyx", ""},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(RemoveAll(text, c.separator), c.expected);
        // The text is changed in place, and the returned value equals it.
        EXPECT_EQ(text, c.expected);
    }
}

TEST(Base64Encode, MatchesTheStandardVectors) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},           {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\0\xff\xfe", 3), "AP/+"},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(Base64Encode(input), expected);
    }
}

} // namespace
