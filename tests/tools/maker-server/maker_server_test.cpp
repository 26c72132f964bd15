// Scripted answers of the maker server (every mode, counted answers, script
// files), its journal file, and the maker-server program itself.
#include "tools/maker-server/maker_server.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <httplib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/maker_journal.h"
#include "tests/support/sandbox.h"

// Declared here so that posix_spawn can hand the test's own environment to the maker-server
// program.
extern char** environ;

namespace {

using Mode = MakerAnswer::Mode;

// Scripted answers are keyed by this path, and the journal is read back by it.
constexpr char kTrack[] = "/rest/v2/downloader/track";
// Every track request sends this same body, so each journal entry can be compared against it
// whatever answer the request got.
constexpr char kTrackBody[] = "{\"closetype\":\"1\"}";

// HttpStatus sets the status, and assigning body replaces the server's default text for that
// status. For example, 500 with "down" is answered as 500 "down", while plain HttpStatus(503) gets
// the default HTML body.
MakerAnswer StatusWithBody(int status, const std::string& body) {
    MakerAnswer answer = MakerAnswer::HttpStatus(status);
    answer.body = body;
    return answer;
}

// The query string is not part of the route: an answer set for kTrack still applies to this
// request.
httplib::Result PostTrack(httplib::Client& client) {
    return client.Post(std::string(kTrack) + "?client_sign={A}", kTrackBody, "application/json");
}

TEST(MakerServer, AnswersInEveryScriptedMode) {
    CMakerServer server;
    ASSERT_TRUE(server.Start()) << server.LastError();
    httplib::Client client(server.BaseUrl());
    // answered false means the server drops the connection without a response, so the
    // httplib::Result converts to false.
    struct Case {
        const char* name;
        MakerAnswer answer;
        bool answered;
        int status;
        std::string body; // empty: not checked
    };
    // The order of these cases must match the modes array below, index by index.
    const Case cases[] = {
        {"success", MakerAnswer(), true, 200, "{\"code\":0,\"msg\":\"ok\"}"},
        {"success with a body", MakerAnswer::Success("{\"code\":0,\"data\":7}"), true, 200, "{\"code\":0,\"data\":7}"},
        {"code", MakerAnswer::ErrorCode(20003), true, 200, "{\"code\":20003,\"msg\":\"scripted error\"}"},
        {"status", MakerAnswer::HttpStatus(503), true, 503, "<html>error 503</html>"},
        {"status with a body", StatusWithBody(500, "down"), true, 500, "down"},
        {"slow", MakerAnswer::Slow(300), true, 200, "{\"code\":0,\"msg\":\"ok\"}"},
        {"garbage", MakerAnswer::Garbage(), true, 200, ""},
        {"none", MakerAnswer::None(), false, 0, ""},
        {"throttle", MakerAnswer::Throttle(1 << 20), true, 200, "{\"code\":0,\"msg\":\"ok\"}"},
    };
    for (const Case& c : cases) {
        // SetAnswer replaces the route's answer, so each request sees only the answer of its own
        // case.
        server.SetAnswer(kTrack, c.answer);
        const httplib::Result result = PostTrack(client);
        // This is an ASSERT so that a missing result is never dereferenced below.
        ASSERT_EQ(static_cast<bool>(result), c.answered) << c.name;
        if (!c.answered) {
            continue;
        }
        EXPECT_EQ(result->status, c.status) << c.name;
        // An empty expected body skips the check; garbage and none have no fixed body.
        if (!c.body.empty()) {
            EXPECT_EQ(result->body, c.body) << c.name;
        }
        if (c.answer.mode == Mode::Garbage) {
            EXPECT_FALSE(CJsonDoc().Parse(result->body)) << result->body;
        }
    }
    // One entry is expected for each request on the route, including the dropped one.
    std::vector<MakerJournalEntry> entries = ReadMakerJournal(server, kTrack);
    ASSERT_EQ(entries.size(), std::size(cases));
    // The journal records the mode only. The two success cases and the two status cases differ
    // only in body, so they share a mode name.
    const char* modes[] = {"success", "success", "code", "status", "status", "slow", "garbage", "none", "throttle"};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].mode, modes[i]) << cases[i].name;
        EXPECT_EQ(entries[i].body, kTrackBody) << cases[i].name; // the request is journaled in every mode
        // A dropped connection is journaled with status -1.
        EXPECT_EQ(entries[i].status, cases[i].answered ? cases[i].status : -1) << cases[i].name;
    }
    // The server goes on after a dropped connection.
    server.ClearAnswers();
    // After ClearAnswers the route gets the normal answer. A 200 here also shows the server still
    // accepts requests after the "none" case dropped a connection.
    const httplib::Result after = PostTrack(client);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 200);
}

TEST(MakerServer, UsesCountedAnswersInOrderThenTheNormalOne) {
    CMakerServer server;
    ASSERT_TRUE(server.Start()) << server.LastError();
    httplib::Client client(server.BaseUrl());
    // The second argument is a count, so the 500 is used twice. AddAnswer queues after it on the
    // same route even though it is spelled with a trailing slash.
    server.SetAnswer(kTrack, MakerAnswer::HttpStatus(500, 2));
    server.AddAnswer(kTrack + std::string("/"), MakerAnswer::ErrorCode(7, 1)); // same route
    std::vector<int> statuses;
    std::vector<int> codes;
    // Four requests trace as 500 and 500 from the counted status, then one 200 carrying code 7,
    // then the normal answer with code 0.
    for (int i = 0; i < 4; ++i) {
        const httplib::Result result = PostTrack(client);
        ASSERT_TRUE(result);
        statuses.push_back(result->status);
        // The code stays -1 when the body is not JSON or has no code, as with the two 500 answers.
        int32_t code = -1;
        CJsonDoc(result->body).Get("code", code);
        codes.push_back(code);
    }
    EXPECT_EQ(statuses, (std::vector<int>{500, 500, 200, 200}));
    EXPECT_EQ(codes, (std::vector<int>{-1, -1, 7, 0}));
}

TEST(MakerServer, ASlowAnswerHoldsNoOtherConnection) {
    CMakerServer server;
    ASSERT_TRUE(server.Start()) << server.LastError();
    // Far longer than the rest of the test: the slow answer ends when the server stops.
    server.SetAnswer(kTrack, MakerAnswer::Slow(120000));
    // This is set only when the slow request returns. It is checked after the other requests,
    // which shows they were served while the slow one was still pending.
    std::atomic<bool> slowAnswered{false};
    auto slow = std::async(std::launch::async, [&server, &slowAnswered] {
        httplib::Client client(server.BaseUrl());
        // The read timeout is longer than the test, so the slow request ends only when the server
        // stops, not at the client.
        client.set_read_timeout(300, 0);
        const httplib::Result result = PostTrack(client);
        slowAnswered = true;
        return result ? result->status : -1;
    });
    // This waits until the slow request has reached the server and been journaled, so the later
    // requests really overlap it.
    ASSERT_TRUE(WaitForMakerJournal(server, kTrack, 1));
    // Several requests on other connections while the slow one waits.
    for (int i = 0; i < 3; ++i) {
        httplib::Client other(server.BaseUrl());
        // A different route gets its normal answer, not the slow one.
        const httplib::Result result = other.Get("/api/v1/prodweb/trk?pid=1&os=Windows");
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 200);
    }
    EXPECT_FALSE(slowAnswered);
    // Stop ends the pending slow answer, which lets the async task and slow.get() finish.
    server.Stop();
    EXPECT_EQ(slow.get(), 200); // the normal answer, only cut short
}

TEST(MakerServer, LoadsScriptFilesAndRefusesBrokenOnes) {
    CSandbox sandbox(false);
    // The script answers /sa with 500 twice and the relation route with a JSON body. Its
    // trailing-slash track route still matches kTrack.
    WriteFileText(sandbox.Path("script.json"),
                  "[{\"route\":\"/sa\",\"mode\":\"status\",\"status\":500,\"times\":2},\n"
                  " {\"route\":\"/v5/product/get-relation-pid\",\"mode\":\"success\",\n"
                  "  \"body\":{\"code\":0,\"data\":[101, 0, 202]}},\n"
                  " {\"route\":\"/rest/v2/downloader/track/\",\"mode\":\"code\",\"code\":9}]");
    MakerServerOptions options;
    options.scriptFile = sandbox.Path("script.json");
    // The script file is read at Start; a script that cannot be loaded makes Start return false.
    CMakerServer server(options);
    ASSERT_TRUE(server.Start()) << server.LastError();
    httplib::Client client(server.BaseUrl());
    std::vector<int> statuses;
    for (int i = 0; i < 3; ++i) {
        const httplib::Result result =
            client.Post("/sa?project=p", "data_list=&gzip=1", "application/x-www-form-urlencoded");
        ASSERT_TRUE(result);
        statuses.push_back(result->status);
    }
    // Scripted twice, then the server's own judgement of the (empty) batch.
    EXPECT_EQ(statuses, (std::vector<int>{500, 500, 400}));
    // The script's "/rest/v2/downloader/track/" entry answers this request, so the trailing slash
    // does not matter.
    const httplib::Result track = PostTrack(client);
    ASSERT_TRUE(track);
    EXPECT_EQ(track->body, "{\"code\":9,\"msg\":\"scripted error\"}");
    // A JSON body in the script is sent as its compact text (authorised routes still want a token).
    const httplib::Result token =
        client.Post("/v3/user/client/token",
                    "{\"grant_type\":\"client_credentials\",\"app_secret\":\"Rw7Kd2LmXs9QvT4hGz1NbY6cFp3JeA8uWn\"}",
                    "application/json");
    ASSERT_TRUE(token);
    std::string bearer;
    // The bearer token is read from data.access_token.
    ASSERT_TRUE(CJsonDoc(token->body)["data"].Get("access_token", bearer));
    const httplib::Result relation =
        client.Get("/v5/product/get-relation-pid/4711", {{"Authorization", "Bearer " + bearer}});
    ASSERT_TRUE(relation);
    // The script's body "[101, 0, 202]" comes back without its spaces, as compact JSON text.
    EXPECT_EQ(relation->body, "{\"code\":0,\"data\":[101,0,202]}");

    // Each text must make Start fail with a non-empty LastError. The uncommented cases are a
    // status of 99, a negative delay and text after the array.
    const char* broken[] = {
        "{\"route\":\"/sa\",\"mode\":\"status\"}",                      // not an array
        "[{\"route\":\"/sa\",\"mode\":\"sometimes\"}]",                 // unknown mode
        "[{\"mode\":\"none\"}]",                                        // no route
        "[{\"route\":\"sa\",\"mode\":\"none\"}]",                       // not a path
        "[{\"route\":\"/sa\",\"mode\":\"status\",\"status\":\"500\"}]", // a text for a number
        "[{\"route\":\"/sa\",\"mode\":\"status\",\"status\":99}]",
        "[{\"route\":\"/sa\",\"mode\":\"slow\",\"delay_ms\":-1}]",
        "[{\"route\":\"/sa\",\"mode\":\"none\"}] trailing",
    };
    for (const char* text : broken) {
        WriteFileText(sandbox.Path("broken.json"), text);
        MakerServerOptions brokenOptions;
        brokenOptions.scriptFile = sandbox.Path("broken.json");
        // A fresh server for each broken text, all reading the same rewritten file.
        CMakerServer refused(brokenOptions);
        EXPECT_FALSE(refused.Start()) << text;
        EXPECT_FALSE(refused.LastError().empty()) << text;
    }
    // The options are reused with only the script path changed: a file that does not exist also
    // refuses Start.
    options.scriptFile = sandbox.Path("missing.json");
    CMakerServer missing(options);
    EXPECT_FALSE(missing.Start());
}

TEST(MakerServer, WritesEveryJournalEntryAsOneJsonLine) {
    CSandbox sandbox(false);
    const std::string journal = sandbox.Path("journal.jsonl");
    // Starting from an existing empty file means the file ends up holding exactly this server's
    // lines.
    WriteFileText(journal, ""); // appended to, not replaced
    std::vector<std::string> lines;
    {
        MakerServerOptions options;
        options.journalPath = journal;
        CMakerServer server(options);
        ASSERT_TRUE(server.Start()) << server.LastError();
        // Requests from several threads at once, with binary and line-breaking bodies.
        std::vector<std::future<void>> senders;
        // Four threads send ten requests each, which gives the 40 entries checked below.
        for (int t = 0; t < 4; ++t) {
            senders.push_back(std::async(std::launch::async, [&server, t] {
                httplib::Client client(server.BaseUrl());
                for (int i = 0; i < 10; ++i) {
                    const std::string body =
                        t % 2 == 0 ? std::string("line\nbreak\r\n\x01") : std::string("\xff\xfe\x00x", 4);
                    client.Post("/v1/product/series", body, "application/octet-stream");
                }
            }));
        }
        for (auto& sender : senders) {
            sender.get();
        }
        // This is taken while the server still exists, for comparison with the file once it is
        // gone.
        lines = server.JournalLines();
    }
    ASSERT_EQ(lines.size(), 40u);
    const std::string text = ReadFileText(journal);
    ASSERT_FALSE(text.empty());
    // The last entry also ends with a newline.
    EXPECT_EQ(text.back(), '\n');
    const std::vector<std::string> fileLines = SplitLines(text);
    // Same lines in the same order: the file and the in-memory journal agree even under concurrent
    // requests.
    EXPECT_EQ(fileLines, lines);
    std::vector<MakerJournalEntry> entries = ReadMakerJournal(fileLines);
    ASSERT_EQ(entries.size(), lines.size()); // every line parses
    for (std::size_t i = 0; i < entries.size(); ++i) {
        int32_t seq = 0;
        EXPECT_TRUE(entries[i].doc.Get("seq", seq));
        // seq runs 1..40 in file order with no gaps, so concurrent requests still get one numbered
        // line each.
        EXPECT_EQ(seq, static_cast<int32_t>(i + 1));
        std::string body;
        // A body that is kept as text appears under body with its line breaks escaped, so each
        // entry stays on one line. The binary body appears only under body_base64.
        const bool binary = !entries[i].doc.Get("body", body);
        if (binary) {
            EXPECT_TRUE(entries[i].doc.Get("body_base64", body));
            EXPECT_EQ(body, "//4AeA==");
        } else {
            EXPECT_EQ(body, "line\nbreak\r\n\x01");
        }
    }
}

// Starts the program with its standard output on a pipe; the first line it prints is returned.
struct ProgramRun {
    // The pid stays -1 if the spawn fails.
    pid_t pid = -1;
    std::string firstLine;
};

ProgramRun StartProgram(const std::vector<std::string>& arguments) {
    int fds[2];
    // Both pipe ends are close-on-exec, so the child does not inherit the read end. The copy that
    // dup2 places on descriptor 1 does not carry that flag, so the child's standard output stays
    // open.
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    std::vector<std::string> argv = {MAKER_SERVER_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    for (std::string& argument : argv) {
        // posix_spawn takes non-const char* pointers; they point into argv, which must outlive the
        // call.
        pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);
    ProgramRun run;
    EXPECT_EQ(posix_spawn(&run.pid, argv[0].c_str(), &actions, nullptr, pointers.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    char c = 0;
    // Bytes are read one at a time up to the first newline, which is not kept. Stopping at the
    // newline leaves later output unread.
    while (::read(fds[0], &c, 1) == 1 && c != '\n') {
        run.firstLine.push_back(c);
    }
    ::close(fds[0]);
    return run;
}

int WaitProgram(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Follows the shell convention: a normal exit gives its code, and death by signal gives 128
    // plus the signal number, e.g. 143 for SIGTERM.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(MakerServerProgram, PrintsItsAddressServesAndStopsOnSigterm) {
    CSandbox sandbox(false);
    // The file holds ten digits, so "bytes=2-4" selects "234".
    WriteFileText(sandbox.Path("data/packages/a.bin"), "0123456789");
    WriteFileText(sandbox.Path("script.json"), "[{\"route\":\"/packages/a.bin\",\"mode\":\"status\",\"status\":503,"
                                               "\"times\":1}]");
    // Port 0 lets the program pick a free port, which it reports in its first line.
    const ProgramRun run = StartProgram({"--port", "0", "--data", sandbox.Path("data"), "--script",
                                         sandbox.Path("script.json"), "--journal", sandbox.Path("journal.jsonl")});
    ASSERT_GT(run.pid, 0);
    const std::string prefix = "maker-server listening on http://127.0.0.1:";
    // rfind with position 0 tests that the line starts with the prefix.
    ASSERT_EQ(run.firstLine.rfind(prefix, 0), 0u) << run.firstLine;
    // This keeps the line from where the URL begins, so the client gets the scheme, the host and
    // the printed port.
    httplib::Client client(run.firstLine.substr(prefix.size() - std::string("http://127.0.0.1:").size()));
    // Two identical requests: the first uses the one-time 503, the second is served from the data
    // folder as a 206 partial response.
    const httplib::Result failed = client.Get("/packages/a.bin", {{"Range", "bytes=2-4"}});
    const httplib::Result served = client.Get("/packages/a.bin", {{"Range", "bytes=2-4"}});
    ::kill(run.pid, SIGTERM);
    // Exit code 0 means the program ended normally on SIGTERM rather than dying from the signal.
    EXPECT_EQ(WaitProgram(run.pid), 0);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->status, 503);
    ASSERT_TRUE(served);
    EXPECT_EQ(served->status, 206);
    EXPECT_EQ(served->body, "234");
    // The journal is read only after the program has exited; it has one entry per request, in
    // order.
    std::vector<MakerJournalEntry> entries = ReadMakerJournal(SplitLines(ReadFileText(sandbox.Path("journal.jsonl"))));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].status, 503);
    EXPECT_EQ(entries[1].status, 206);

    // Usage errors and a server that cannot start end with a message, not a hang.
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
    };
    // Usage errors (a missing port value, a port out of range, an unknown option) exit with 2. A
    // server that cannot start (a missing data folder, a certificate path naming the JSON script)
    // exits with 1.
    const Case cases[] = {
        {{"--port"}, 2},
        {{"--port", "70000"}, 2},
        {{"--colour", "red"}, 2},
        {{"--data", sandbox.Path("missing")}, 1},
        {{"--tls-cert", sandbox.Path("script.json")}, 1},
    };
    for (const Case& c : cases) {
        const ProgramRun refused = StartProgram(c.arguments);
        // Nothing may be printed, since the address line comes only from a server that started.
        EXPECT_TRUE(refused.firstLine.empty()) << refused.firstLine;
        EXPECT_EQ(WaitProgram(refused.pid), c.exitCode) << c.arguments[0];
    }
}

} // namespace
