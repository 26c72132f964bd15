// The maker API of the maker server: tokens only for the client-credentials
// body, bearer checks shared by a primary and a fallback server, uploads
// journaled with their file, the routes with a value in their path, and the
// HTTPDNS answer over HTTPS as the host table reads it.
#include <gtest/gtest.h>
#include <httplib.h>

#include "common/md5.h"
#include "download/host_table.h"
#include "net/curl_global.h"
#include "tests/support/maker_journal.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_certificates.h"
#include "tools/maker-server/maker_server.h"

namespace {

// The only body that gets a token. The first test shows that a blank or a swapped member order in
// the same data is refused, so these exact bytes matter.
constexpr char kCredentials[] =
    "{\"grant_type\":\"client_credentials\",\"app_secret\":\"Rw7Kd2LmXs9QvT4hGz1NbY6cFp3JeA8uWn\"}";

// The "code" member of an answer, -1 when the answer has none.
int CodeOf(const std::string& answer) {
    // Get fills code only when the answer has a "code" member it can read; otherwise the -1 preset
    // is returned.
    int32_t code = -1;
    return CJsonDoc(answer).Get("code", code) ? code : -1;
}

// Requests a token with the accepted body. It returns an empty string when the request fails or
// data.access_token is missing, so callers assert non-empty before using it.
std::string TokenFrom(httplib::Client& client) {
    const httplib::Result result = client.Post("/v3/user/client/token", kCredentials, "application/json");
    if (!result) {
        return {};
    }
    CJsonDoc answer(result->body);
    std::string token;
    answer["data"].Get("access_token", token);
    return token;
}

TEST(MakerApi, IssuesTokensOnlyForTheClientCredentials) {
    CMakerServer server;
    ASSERT_TRUE(server.Start()) << server.LastError();
    httplib::Client client(server.BaseUrl());
    // Near misses of the accepted body: an extra blank, swapped members, a wrong secret and an
    // empty body. Each must get a nonzero code and no access_token anywhere in the answer.
    const std::string bodies[] = {
        "{\"grant_type\": \"client_credentials\",\"app_secret\":\"Rw7Kd2LmXs9QvT4hGz1NbY6cFp3JeA8uWn\"}", // a blank
        "{\"app_secret\":\"Rw7Kd2LmXs9QvT4hGz1NbY6cFp3JeA8uWn\",\"grant_type\":\"client_credentials\"}",  // order
        "{\"grant_type\":\"client_credentials\",\"app_secret\":\"wrong\"}",
        "",
    };
    for (const std::string& body : bodies) {
        const httplib::Result result = client.Post("/v3/user/client/token", body, "application/json");
        ASSERT_TRUE(result) << body;
        EXPECT_NE(CodeOf(result->body), 0) << body;
        EXPECT_EQ(result->body.find("access_token"), std::string::npos) << body;
    }
    const httplib::Result result = client.Post("/v3/user/client/token", kCredentials, "application/json");
    ASSERT_TRUE(result);
    EXPECT_EQ(CodeOf(result->body), 0);
    CJsonDoc answer(result->body);
    std::string first;
    int32_t expires = 0;
    ASSERT_TRUE(answer["data"].Get("access_token", first));
    EXPECT_TRUE(answer["data"].Get("expires_in", expires));
    EXPECT_GT(expires, 0);
    // A second request with the same body must get a different token, so a token cannot be reused
    // across requests.
    const std::string second = TokenFrom(client);
    EXPECT_FALSE(first.empty());
    EXPECT_NE(first, second); // each request gets a fresh token
}

TEST(MakerApi, AuthorisedRoutesTakeOnlyIssuedBearerTokens) {
    // Primary and fallback servers share their tokens, as the real hosts do.
    CMakerServer primary;
    CMakerServer fallback;
    ASSERT_TRUE(primary.Start()) << primary.LastError();
    ASSERT_TRUE(fallback.Start()) << fallback.LastError();
    httplib::Client toPrimary(primary.BaseUrl());
    httplib::Client toFallback(fallback.BaseUrl());
    // The token comes from the primary but is sent only to the fallback. Acceptance there shows
    // the two servers share what was issued.
    const std::string token = TokenFrom(toPrimary);
    ASSERT_FALSE(token.empty());

    struct Case {
        const char* authorization; // empty: no header
        int code;
    };
    // TOKEN is replaced below by the issued token. Code 0 means accepted and 401 means refused. An
    // empty entry sends no Authorization header at all, which differs from "Bearer " with nothing
    // after it.
    const Case cases[] = {
        {"", 401},
        {"Bearer ", 401},
        {"Bearer not-a-token", 401},
        {"bearer TOKEN", 401}, // the scheme as sent, not another spelling
        {"Bearer TOKEN", 0},
    };
    for (const Case& c : cases) {
        std::string authorization = c.authorization;
        if (const std::size_t at = authorization.find("TOKEN"); at != std::string::npos) {
            // 5 is the length of "TOKEN", so the whole placeholder is replaced by the token.
            authorization.replace(at, 5, token);
        }
        httplib::Headers headers;
        if (!authorization.empty()) {
            headers.emplace("Authorization", authorization);
        }
        const httplib::Result result =
            toFallback.Post("/v1/product/logs/whitelist", headers,
                            "{\"client_sign\":\"{A}\",\"pid\":14424,\"version\":\"4.5.11\"}", "application/json");
        ASSERT_TRUE(result) << c.authorization;
        EXPECT_EQ(CodeOf(result->body), c.code) << c.authorization;
    }
    std::vector<MakerJournalEntry> onFallback = ReadMakerJournal(fallback, "/v1/product/logs/whitelist");
    // Every case went to the fallback, so it journals one entry per case and the primary none. The
    // first entry, sent without a header, is recorded with the fallback's port and status 401.
    ASSERT_EQ(onFallback.size(), std::size(cases));
    EXPECT_EQ(onFallback[0].port, fallback.Port());
    EXPECT_EQ(onFallback[0].status, 401);
    EXPECT_TRUE(ReadMakerJournal(primary, "/v1/product/logs/whitelist").empty());
    std::string refused;
    EXPECT_TRUE(onFallback[0].doc.Get("refused", refused));
    // Refused requests carry a "refused" member; the accepted last case has none.
    EXPECT_FALSE(onFallback.back().doc.Get("refused", refused));

    // A scripted offer is still only for a bearer of a token.
    primary.SetAnswer("/v1/product/downloader/recovery",
                      MakerAnswer::Success("{\"code\":0,\"data\":{\"id\":5000000001,\"type\":2,\"tips\":null}}"));
    // A scripted answer does not skip the bearer check. Without a header the route still answers
    // 401, and only with the token does the scripted body come back verbatim.
    const httplib::Result offer = toPrimary.Get("/v1/product/downloader/recovery?version=4.5.11");
    ASSERT_TRUE(offer);
    EXPECT_EQ(CodeOf(offer->body), 401);
    const httplib::Result offered =
        toPrimary.Get("/v1/product/downloader/recovery?version=4.5.11", {{"Authorization", "Bearer " + token}});
    ASSERT_TRUE(offered);
    EXPECT_EQ(offered->body, "{\"code\":0,\"data\":{\"id\":5000000001,\"type\":2,\"tips\":null}}");
}

TEST(MakerApi, AnswersEveryRouteWithItsDefault) {
    CMakerServer server;
    ASSERT_TRUE(server.Start()) << server.LastError();
    httplib::Client client(server.BaseUrl());
    const std::string token = TokenFrom(client);
    const httplib::Headers bearer = {{"Authorization", "Bearer " + token}};
    struct Case {
        const char* method;
        const char* target;
        std::string body;
        const char* route; // journaled route key
        const char* answer;
    };
    // Routes with a value in their path journal under a key without it:
    // "/recovery/5000000001/apply" becomes "/recovery/apply" and "/get-relation-pid/4711" becomes
    // "/get-relation-pid". The apply body needs "email", so "mail" gets 422. A null answer leaves
    // the body unchecked, as for the ticket id and the unknown route.
    const Case cases[] = {
        {"GET", "/v1/product/downloader/recovery?version=4.5.11", "", "/v1/product/downloader/recovery",
         "{\"code\":0,\"msg\":\"ok\",\"data\":null}"},
        {"POST", "/v1/product/downloader/recovery/5000000001/apply", "{\"email\":\"a@b.example\"}",
         "/v1/product/downloader/recovery/apply", "{\"code\":0,\"msg\":\"ok\"}"},
        {"POST", "/v1/product/downloader/recovery/5000000001/apply", "{\"mail\":\"a@b.example\"}",
         "/v1/product/downloader/recovery/apply", "{\"code\":422,\"msg\":\"email required\"}"},
        {"POST", "/v1/product/series", "{\"product_id\":4711, \"client_sign\":\"{A}\"}", "/v1/product/series",
         "{\"code\":0,\"msg\":\"ok\"}"},
        {"POST", "/v1/product/logs/report", "{\"client_sign\":\"{A}\",\"pid\":14424,\"files\":[]}",
         "/v1/product/logs/report", "{\"code\":0,\"msg\":\"ok\"}"},
        {"POST", "/v1/product/logs/report", "not json", "/v1/product/logs/report",
         "{\"code\":400,\"msg\":\"the body is not JSON\"}"},
        {"POST", "/v1/support/tickets", "{\"title\":\"ZEL Install Failed\"}", "/v1/support/tickets", nullptr},
        {"GET", "/v5/product/get-relation-pid/4711", "", "/v5/product/get-relation-pid",
         "{\"code\":0,\"msg\":\"ok\",\"data\":[]}"},
        {"POST", "/rest/v2/downloader/track?client_sign={A}", "{\"closetype\":\"5\"}", "/rest/v2/downloader/track",
         "{\"code\":0,\"msg\":\"ok\"}"},
        {"GET", "/v3/user/client/token", "", "/v3/user/client/token", "{\"code\":405,\"msg\":\"method not allowed\"}"},
        {"POST", "/v9/nothing", "{}", "/v9/nothing", nullptr},
    };
    for (const Case& c : cases) {
        // GET cases send only the bearer header; the body column is used only for POST.
        const httplib::Result result = std::string(c.method) == "GET"
                                           ? client.Get(c.target, bearer)
                                           : client.Post(c.target, bearer, c.body, "application/json");
        ASSERT_TRUE(result) << c.target;
        if (c.answer != nullptr) {
            EXPECT_EQ(result->body, c.answer) << c.target;
        }
    }
    std::vector<MakerJournalEntry> entries = ReadMakerJournal(server);
    // The token request was journaled before the cases, so there is one extra entry. Erasing it
    // lines entries[i] up with cases[i].
    ASSERT_EQ(entries.size(), std::size(cases) + 1);
    entries.erase(entries.begin()); // the token request
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].route, cases[i].route) << cases[i].target;
    }
    std::string value;
    // entries[1] is the apply request, whose offer id is taken from the path. entries[7] is the
    // relation query, with the product id journaled as a string.
    EXPECT_TRUE(entries[1].doc.Get("offer_id", value));
    EXPECT_EQ(value, "5000000001");
    EXPECT_TRUE(entries[7].doc.Get("product_id", value));
    EXPECT_EQ(value, "4711");
    // The journaled body keeps the blank after the comma, so it is the raw text and not a reprint.
    EXPECT_EQ(entries[3].body, cases[3].body); // the body exactly as sent
    // The track body is parsed and reprinted under "json", so its form is the printer's, not the
    // sender's.
    EXPECT_EQ(entries[8].doc["json"].ToString(), "{\"closetype\":\"5\"}");
    EXPECT_EQ(entries[6].status, 200); // the ticket, answered with its id
    EXPECT_EQ(entries.back().status, 404);

    // The product-web track id: a 32-digit hexadecimal id in "data".
    const httplib::Result track = client.Get("/api/v1/prodweb/trk?pid=4711&os=Windows");
    ASSERT_TRUE(track);
    std::string id;
    ASSERT_TRUE(CJsonDoc(track->body).Get("data", id));
    EXPECT_EQ(CodeOf(track->body), 0);
    EXPECT_EQ(id.size(), 32u);
    // Only lowercase hex digits are allowed, so an id with uppercase letters or dashes fails.
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
}

TEST(MakerApi, JournalsUploadedFilesAndAnswersWithTheirRecord) {
    CMakerServer server;
    ASSERT_TRUE(server.Start()) << server.LastError();
    httplib::Client client(server.BaseUrl());
    const std::string token = TokenFrom(client);
    const httplib::Headers bearer = {{"Authorization", "Bearer " + token}};
    const std::string log = "[INFO] line one\r\n[ERROR] line two\r\n";
    // 80 KiB of one character. The journal drops the content of a file this size and keeps only
    // its size and md5.
    const std::string big(80 * 1024, 'x'); // beyond what the journal keeps of a file
    // The fields are part name, content, file name and content type. The server looks for the part
    // named "file".
    const httplib::MultipartFormDataItems items = {{"file", log, "qmZEL.log", "application/octet-stream"}};
    const httplib::Result upload = client.Post("/v1/product/downloader/upload-log-file", bearer, items);
    ASSERT_TRUE(upload);
    EXPECT_EQ(CodeOf(upload->body), 0);
    CJsonDoc answer(upload->body);
    std::string name;
    std::string url;
    EXPECT_TRUE(answer["data"].Get("file_name", name));
    EXPECT_TRUE(answer["data"].Get("url", url));
    EXPECT_EQ(name, "qmZEL.log");
    // rfind at position 0 checks the prefix: the url must point back at this server under
    // "/uploads/".
    EXPECT_EQ(url.rfind(server.BaseUrl() + "/uploads/", 0), 0u) << url;
    CJsonDoc fileId;
    // file_id is read into a CJsonDoc, so any JSON type passes. Only its presence is checked.
    EXPECT_TRUE(answer["data"].Get("file_id", fileId));

    const httplib::Result bigUpload = client.Post("/v1/crm/ticket/file/upload", bearer,
                                                  httplib::MultipartFormDataItems{{"file", big, "setup.log", ""}});
    ASSERT_TRUE(bigUpload);
    EXPECT_EQ(CodeOf(bigUpload->body), 0);
    const httplib::Result noFile =
        client.Post("/v1/crm/ticket/file/upload", bearer, httplib::MultipartFormDataItems{{"other", log, "a.log", ""}});
    ASSERT_TRUE(noFile);
    EXPECT_EQ(noFile->status, 400);
    EXPECT_NE(CodeOf(noFile->body), 0);

    std::vector<MakerJournalEntry> logs = ReadMakerJournal(server, "/v1/product/downloader/upload-log-file");
    ASSERT_EQ(logs.size(), 1u);
    CJsonDoc files;
    ASSERT_TRUE(logs[0].doc.Get("files", files));
    // A small upload is journaled with its size, md5 and content. The CR LF pairs appear as \r\n
    // escapes in the printed JSON.
    EXPECT_EQ(files.ToString(), "[{\"name\":\"file\",\"file_name\":\"qmZEL.log\",\"content_type\":"
                                "\"application/octet-stream\",\"size\":" +
                                    std::to_string(log.size()) + ",\"md5\":\"" + Md5OfBuffer(log.data(), log.size()) +
                                    "\",\"content\":\"[INFO] line one\\r\\n"
                                    "[ERROR] line two\\r\\n\"}]");
    std::vector<MakerJournalEntry> tickets = ReadMakerJournal(server, "/v1/crm/ticket/file/upload");
    ASSERT_EQ(tickets.size(), 2u);
    ASSERT_TRUE(tickets[0].doc.Get("files", files));
    // The large upload has size and md5 but no "content" member.
    EXPECT_EQ(files.ToString(), "[{\"name\":\"file\",\"file_name\":\"setup.log\",\"content_type\":\"\",\"size\":" +
                                    std::to_string(big.size()) + ",\"md5\":\"" + Md5OfBuffer(big.data(), big.size()) +
                                    "\"}]");
}

TEST(MakerApi, ServesHttpsAndTheHttpDnsAnswerTheHostTableReads) {
    CCurlGlobal curl;
    const TestCertificates& certs = GetTestCertificates();
    MakerServerOptions options;
    // Setting both certificate and key makes the server speak HTTPS, as the scheme in BaseUrl then
    // shows.
    options.tlsCert = certs.serverCertFile;
    options.tlsKey = certs.serverKeyFile;
    CMakerServer server(options);
    ASSERT_TRUE(server.Start()) << server.LastError();
    EXPECT_EQ(server.BaseUrl(), "https://127.0.0.1:" + std::to_string(server.Port()));

    // The server's own address becomes the resolver the host table asks. The environment also
    // names the test CA file, so the HTTPS call to the local port can be verified, and an account
    // id.
    const std::string resolver = "127.0.0.1:" + std::to_string(server.Port());
    CScopedEnv bundle("ZEL_CA_BUNDLE", certs.caFile.c_str());
    CScopedEnv resolvers("ZEL_HTTPDNS_RESOLVERS", resolver.c_str());
    CScopedEnv account("ZEL_HTTPDNS_ACCOUNT_ID", "139450");
    std::vector<std::string> addresses;
    ASSERT_TRUE(ns_ZOR::HostTable::Instance().QueryHttpDns("cdn.quillmark.example", addresses));
    // The resolver answers the queried name with the loopback address only.
    EXPECT_EQ(addresses, std::vector<std::string>{"127.0.0.1"});

    std::vector<MakerJournalEntry> entries = ReadMakerJournal(server, "/resolve");
    ASSERT_EQ(entries.size(), 1u);
    std::string name;
    std::string uid;
    // The host table's request carries the host name in "name" and the account id in "uid", and
    // the journal keeps both under "query".
    EXPECT_TRUE(entries[0].doc["query"].Get("name", name));
    EXPECT_TRUE(entries[0].doc["query"].Get("uid", uid));
    EXPECT_EQ(name, "cdn.quillmark.example");
    EXPECT_EQ(uid, "139450");
}

} // namespace
