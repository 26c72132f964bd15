// Packages, channel files and runtime documents from the maker server's data
// folder: ranges byte for byte, and no way out of the folder.
#include <gtest/gtest.h>
#include <httplib.h>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "tests/support/maker_journal.h"
#include "tests/support/sandbox.h"
#include "tools/maker-server/maker_server.h"

namespace {

// A fixed seed makes each size give the same bytes on every run. Varied bytes mean a range that
// starts or ends one byte off shows up as a mismatch. Only the low byte of each 32-bit output is
// kept.
std::string RandomBytes(std::size_t size) {
    std::mt19937 random(4711);
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(random() & 0xFF);
    }
    return bytes;
}

TEST(MakerFiles, ServesPackagesWholeAndByRange) {
    CSandbox sandbox(false);
    // Larger than one read of the server, so ranges cross its chunks.
    const std::string package = RandomBytes(300 * 1024 + 17);
    // The package sits under the data folder, so the server answers it at "/packages/setup.bin".
    WriteFileText(sandbox.Path("data/packages/setup.bin"), package);
    MakerServerOptions options;
    options.dataDir = sandbox.Path("data");
    CMakerServer server(options);
    ASSERT_TRUE(server.Start()) << server.LastError();
    httplib::Client client(server.BaseUrl());

    const std::string size = std::to_string(package.size());
    struct Case {
        const char* range; // empty: none
        int status;
        std::size_t first;
        std::size_t length;
        std::string contentRange;
    };
    const Case cases[] = {
        {"", 200, 0, package.size(), ""},
        {"bytes=0-0", 206, 0, 1, "bytes 0-0/" + size},
        {"bytes=1000-200000", 206, 1000, 199001, "bytes 1000-200000/" + size},
        {"bytes=307000-", 206, 307000, package.size() - 307000,
         "bytes 307000-" + std::to_string(package.size() - 1) + "/" + size},
        {"bytes=-100", 206, package.size() - 100, 100,
         "bytes " + std::to_string(package.size() - 100) + "-" + std::to_string(package.size() - 1) + "/" + size},
        {"bytes=0-9,20-29", 200, 0, package.size(), ""},
        {"bytes=400000-", 416, 0, 0, "bytes */" + size},
    };
    for (const Case& c : cases) {
        httplib::Headers headers;
        // An empty range column means no Range header is sent.
        if (*c.range != '\0') {
            headers.emplace("Range", c.range);
        }
        const httplib::Result result = client.Get("/packages/setup.bin", headers);
        ASSERT_TRUE(result) << c.range;
        EXPECT_EQ(result->status, c.status) << c.range;
        EXPECT_EQ(result->get_header_value("Content-Range"), c.contentRange) << c.range;
        // A 416 answer carries no package bytes, so the body and Accept-Ranges checks apply only
        // to the other answers.
        if (c.status != 416) {
            EXPECT_EQ(result->get_header_value("Accept-Ranges"), "bytes");
            // Comparing inside EXPECT_TRUE keeps a failure from printing hundreds of KiB of
            // binary.
            EXPECT_TRUE(result->body == package.substr(c.first, c.length)) << c.range << ": wrong bytes";
        }
    }
    const httplib::Result head = client.Head("/packages/setup.bin");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->get_header_value("Content-Length"), size);
    EXPECT_TRUE(head->body.empty());

    std::vector<MakerJournalEntry> entries = ReadMakerJournal(server, "/packages/setup.bin");
    // The HEAD request is journaled too, so there is one more entry than cases, and it comes last.
    ASSERT_EQ(entries.size(), std::size(cases) + 1);
    // entries[2] is the "1000-200000" request. Its file record gives the path, the full size, the
    // inclusive first and last positions and the status.
    EXPECT_EQ(entries[2].doc["file"].ToString(),
              "{\"path\":\"/packages/setup.bin\",\"size\":" + size + ",\"first\":1000,\"last\":200000,\"status\":206}");
    EXPECT_EQ(entries.back().method, "HEAD");
}

// A throttled package keeps its bytes and ranges; a slow connection ends when
// the server stops instead of holding it for the rest of the transfer.
TEST(MakerFiles, ThrottledPackagesKeepTheirBytesAndStopWithTheServer) {
    CSandbox sandbox(false);
    const std::string package = RandomBytes(200 * 1024 + 3);
    WriteFileText(sandbox.Path("data/packages/setup.bin"), package);
    MakerServerOptions options;
    options.dataDir = sandbox.Path("data");
    CMakerServer server(options);
    ASSERT_TRUE(server.Start()) << server.LastError();
    // The throttled answer must still send the same bytes and honour ranges. Each journal entry
    // records the mode "throttle".
    server.SetAnswer("/packages/setup.bin", MakerAnswer::Throttle(8 << 20, 2));
    httplib::Client client(server.BaseUrl());
    const httplib::Result whole = client.Get("/packages/setup.bin");
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->status, 200);
    EXPECT_TRUE(whole->body == package) << "wrong bytes";
    const httplib::Result range = client.Get("/packages/setup.bin", {{"Range", "bytes=70000-"}});
    ASSERT_TRUE(range);
    EXPECT_EQ(range->status, 206);
    EXPECT_TRUE(range->body == package.substr(70000)) << "wrong bytes";
    std::vector<MakerJournalEntry> entries = ReadMakerJournal(server, "/packages/setup.bin");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].mode, "throttle");
    EXPECT_EQ(entries[1].mode, "throttle");

    // At 1 KiB/s the package would take minutes: the stop cuts it short.
    server.SetAnswer("/packages/setup.bin", MakerAnswer::Throttle(1024));
    std::size_t received = 0;
    std::thread stopper;
    // On the first chunk, the receiver starts a thread that stops the server while the transfer is
    // still running. Returning true keeps reading until the connection ends. The thread is joined
    // after Get returns.
    const httplib::Result slow = client.Get("/packages/setup.bin", [&](const char*, std::size_t length) {
        received += length;
        if (!stopper.joinable()) {
            stopper = std::thread([&server] { server.Stop(); });
        }
        return true;
    });
    if (stopper.joinable()) {
        stopper.join();
    }
    // Some bytes arrived but fewer than the whole package, so the stop ended the transfer early.
    EXPECT_GT(received, 0u);
    EXPECT_LT(received, package.size());
}

TEST(MakerFiles, AnswersTheRuntimeQueryFromTheProductsDocument) {
    CSandbox sandbox(false);
    // There is one document for product 4711, a default, a channel file, and a file one level
    // above the data folder that must never be served.
    WriteFileText(sandbox.Path("data/runtime/4711.xml"), "<qmrp>4711</qmrp>");
    WriteFileText(sandbox.Path("data/runtime.xml"), "<qmrp>default</qmrp>");
    WriteFileText(sandbox.Path("data/packages/xml/demo_local.xml"), "<qmrp>channel</qmrp>");
    WriteFileText(sandbox.Path("outside.xml"), "<qmrp>outside</qmrp>");
    MakerServerOptions options;
    options.dataDir = sandbox.Path("data");
    CMakerServer server(options);
    ASSERT_TRUE(server.Start()) << server.LastError();
    httplib::Client client(server.BaseUrl());
    // URL encoding is off, so braces and "../" reach the server exactly as written.
    client.set_url_encode(false);
    struct Case {
        const char* target;
        int status;
        const char* body;
    };
    // Product 9999 has no document of its own, so it gets the default. "../outside" would name the
    // file above the folder, yet it also falls back to the default.
    const Case cases[] = {
        {"/rest/v2/downloader/runtime/"
         "?client_sign={AB-CDG}&product_id=4711&zel=4.5.11&scene_code=demo&platform=win_x64",
         200, "<qmrp>4711</qmrp>"},
        {"/rest/v2/downloader/runtime/?client_sign=&product_id=9999", 200, "<qmrp>default</qmrp>"},
        // An id that is not a plain name never picks a file of its own.
        {"/rest/v2/downloader/runtime/?product_id=../outside", 200, "<qmrp>default</qmrp>"},
        {"/packages/xml/demo_local.xml", 200, "<qmrp>channel</qmrp>"},
    };
    for (const Case& c : cases) {
        const httplib::Result result = client.Get(c.target);
        ASSERT_TRUE(result) << c.target;
        EXPECT_EQ(result->status, c.status) << c.target;
        EXPECT_EQ(result->body, c.body) << c.target;
    }
    std::vector<MakerJournalEntry> queries = ReadMakerJournal(server, "/rest/v2/downloader/runtime");
    // The channel file has its own route, so only the three runtime queries are journaled here.
    ASSERT_EQ(queries.size(), 3u);
    // The query is printed with its keys in byte order, not in the order they were sent.
    EXPECT_EQ(queries[0].doc["query"].ToString(),
              "{\"client_sign\":\"{AB-CDG}\",\"platform\":\"win_x64\",\"product_id\":\"4711\",\"scene_code\":\"demo\","
              "\"zel\":\"4.5.11\"}");
    std::string target;
    // "target" keeps the raw request target, query string included.
    EXPECT_TRUE(queries[0].doc.Get("target", target));
    EXPECT_EQ(target, cases[0].target);

    // Without a default document the query of an unknown product finds nothing.
    ASSERT_EQ(::unlink(sandbox.Path("data/runtime.xml").c_str()), 0);
    const httplib::Result missing = client.Get("/rest/v2/downloader/runtime/?product_id=9999");
    ASSERT_TRUE(missing);
    // Once the default is removed, a product without a document gets 404.
    EXPECT_EQ(missing->status, 404);
}

TEST(MakerFiles, NeverServesAFileOutsideTheDataFolder) {
    CSandbox sandbox(false);
    WriteFileText(sandbox.Path("secret.txt"), "secret");
    WriteFileText(sandbox.Path("data/packages/inside.bin"), "inside");
    // out-link points at a file outside the folder. up-dir points at the sandbox root, which holds
    // the data folder and secret.txt. in-link is relative and stays inside.
    ASSERT_EQ(::symlink(sandbox.Path("secret.txt").c_str(), sandbox.Path("data/packages/out-link").c_str()), 0);
    ASSERT_EQ(::symlink(sandbox.Path("").c_str(), sandbox.Path("data/up-dir").c_str()), 0);
    ASSERT_EQ(::symlink("inside.bin", sandbox.Path("data/packages/in-link").c_str()), 0);
    MakerServerOptions options;
    options.dataDir = sandbox.Path("data");
    CMakerServer server(options);
    ASSERT_TRUE(server.Start()) << server.LastError();
    // Targets go out as written: no client-side normalising or encoding.
    httplib::Client client(server.BaseUrl());
    client.set_url_encode(false);
    struct Case {
        const char* target;
        int status;
    };
    // Any target that resolves outside the folder gets 403. This covers plain and percent-encoded
    // dot segments, encoded slashes, and links that leave. A folder, a missing file and a name
    // with an encoded NUL get 404.
    const Case cases[] = {
        {"/packages/inside.bin", 200},
        {"/packages/in-link", 200}, // a link that stays inside
        {"/../secret.txt", 403},
        {"/packages/../../secret.txt", 403},
        {"/packages/%2e%2e/%2e%2e/secret.txt", 403},
        {"/packages/..%2f..%2fsecret.txt", 403},
        {"/packages/out-link", 403},
        {"/up-dir/secret.txt", 403},
        {"/packages", 404}, // a folder
        {"/packages/missing.bin", 404},
        {"/packages/inside.bin%00.txt", 404},
    };
    for (const Case& c : cases) {
        const httplib::Result result = client.Get(c.target);
        ASSERT_TRUE(result) << c.target;
        EXPECT_EQ(result->status, c.status) << c.target;
        // No answer, including a 403 or 404 page, may contain the secret text.
        EXPECT_EQ(result->body.find("secret"), std::string::npos) << c.target;
        if (c.status == 200) {
            EXPECT_EQ(result->body, "inside") << c.target;
        }
    }
}

} // namespace
