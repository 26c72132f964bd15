// The zel-fetch tool as a child process: exit codes, progress lines, the final
// file's digest, and an interrupted run (SIGINT) that the next run resumes.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/md5.h"
#include "download/cache_file.h"
#include "platform/child_process.h"
#include "platform/download_support.h"
#include "tests/download/engine_test_support.h"
#include "tests/support/sandbox.h"
#include "tests/support/test_http_server.h"

namespace {

// Upper bound in milliseconds on one zel-fetch run. Wait() turns a run that outlasts it into -1.
constexpr int kRunMs = 90000;

// zel-fetch with its standard output in a file (the shell only redirects; the
// arguments are passed as positional parameters, never spliced into the command).
class CFetchRun {
public:
    CFetchRun(const std::vector<std::string>& args, const std::string& outputPath) : output_(outputPath) {
        // The shell's $0 is ZEL_FETCH_PATH and "$@" holds the test's arguments. exec puts
        // zel-fetch in place of the shell under the same pid, so SIGINT and SIGTERM sent to the
        // child reach zel-fetch itself.
        std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" >\"$ZEL_FETCH_OUT\"", ZEL_FETCH_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        // The outcome is kept; the destructor signals and waits only for a child that actually
        // started.
        started_ = child_.Start(argv, {{"ZEL_FETCH_OUT", outputPath}});
    }
    ~CFetchRun() {
        // Wait(0) polls without blocking. A child that is still running is killed and given up to
        // 10 s to be reaped, so a failing test does not leave a fetch behind.
        if (started_ && !child_.Wait(0)) {
            child_.Signal(SIGKILL);
            child_.Wait(10000);
        }
    }
    bool Started() const { return started_; }
    // The status is an optional; no exit within kRunMs gives -1.
    int Wait() { return child_.Wait(kRunMs).value_or(-1); }
    bool Signal(int number) { return child_.Signal(number); }
    std::string Output() const { return ReadFileText(output_); }

    // The largest byte count of the progress lines so far.
    std::int64_t ReportedBytes() const {
        std::istringstream lines(Output());
        std::string line;
        std::int64_t best = 0;
        while (std::getline(lines, line)) {
            double percent = 0;
            long long done = 0;
            // Matches progress lines such as "100.0%  1572875/1572875 bytes" (the leading space
            // skips any whitespace) and keeps the largest done count. Lines where both fields do
            // not parse are ignored.
            if (std::sscanf(line.c_str(), " %lf%% %lld/", &percent, &done) == 2 && done > best) {
                best = done;
            }
        }
        return best;
    }

private:
    CChildProcess child_;
    std::string output_;
    bool started_ = false;
};

// Returns -1 both when the child cannot start and when it times out; output is filled only for a
// child that started.
int RunToEnd(const std::vector<std::string>& args, const std::string& outputPath, std::string* output = nullptr) {
    CFetchRun run(args, outputPath);
    if (!run.Started()) {
        return -1;
    }
    const int code = run.Wait();
    if (output != nullptr) {
        *output = run.Output();
    }
    return code;
}

class ZelFetchTest : public ::testing::Test {
protected:
    std::string Folder() const { return sandbox_.Path("fetch"); }
    std::string Out(const std::string& name) const { return sandbox_.Path(name + ".out"); }

    CSandbox sandbox_{false};
    CTestHttpServer server_;
};

TEST_F(ZelFetchTest, ExitCodesFollowTheTaskResult) {
    // 1536 * 1024 + 11 = 1572875 bytes, the number the 100.0% progress line must show.
    const std::string body = zel_test::MakePackage(1536 * 1024 + 11, 21);
    const std::string md5 = Md5OfBuffer(body.data(), body.size());
    TestRoute route;
    route.body = body;
    server_.SetRoute("/pkg/full.bin", route);
    const std::string url = server_.Url("/pkg/full.bin");

    struct Case {
        const char* what;
        std::vector<std::string> args;
        int exitCode;
        const char* lastLine;
    };
    // The cases share Folder() and run in order: "again" depends on "download" having written
    // full.bin, and "missing" asks for a route that was never set.
    const Case cases[] = {
        {"usage", {url}, ns_ZOR::kResultParameterError, nullptr},
        {"bad id", {url, Folder(), "--id", "x"}, ns_ZOR::kResultParameterError, nullptr},
        {"download", {url, Folder(), "--md5", "0123," + md5, "--id", "4"}, 0, "result 0: ok"},
        {"again", {url, Folder(), "--md5", md5}, ns_ZOR::kResultAlreadyDownloaded, "result 1: Already downloaded"},
        {"missing",
         {server_.Url("/pkg/none.bin"), Folder()},
         ns_ZOR::kResultSiteInfoFailed,
         "result 5: Get site information failed"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string output;
        // index gives each case its own output file, run0.out through run4.out.
        EXPECT_EQ(RunToEnd(c.args, Out("run" + std::to_string(index++)), &output), c.exitCode) << output;
        if (c.lastLine != nullptr) {
            EXPECT_NE(output.find(std::string(c.lastLine) + "\n"), std::string::npos) << output;
        }
        if (c.exitCode == 0) {
            EXPECT_NE(
                output.find("100.0%  " + std::to_string(body.size()) + "/" + std::to_string(body.size()) + " bytes"),
                std::string::npos)
                << output;
        }
    }
    EXPECT_EQ(Md5OfFile(Folder() + "/full.bin"), md5);
    // After all cases the .~P2S file beside the finished package must report size 0.
    EXPECT_EQ(GetFileSize64(Folder() + "/full.bin.~P2S"), 0);
}

TEST_F(ZelFetchTest, InterruptedRunKeepsItsRangesAndTheNextRunResumes) {
    const std::string body = zel_test::MakePackage(2 * 1024 * 1024 + 19, 22);
    const std::string md5 = Md5OfBuffer(body.data(), body.size());
    TestRoute slow;
    slow.body = body;
    // Stalling 5 s after 32 KiB keeps the run going long enough for the signal to arrive
    // mid-download.
    slow.fault.stallAfterBytes = 32 * 1024;
    slow.fault.stallMs = 5000;
    server_.SetRoute("/i.bin", slow);
    const std::vector<std::string> args = {server_.Url("/i.bin"), Folder(), "--md5", md5};

    {
        CFetchRun run(args, Out("first"));
        ASSERT_TRUE(run.Started());
        // The signal is sent only after some bytes are reported, so the interrupted run has data
        // to keep.
        ASSERT_TRUE(zel_test::WaitUntil([&] { return run.ReportedBytes() > 0; })) << run.Output();
        ASSERT_TRUE(run.Signal(SIGINT));
        EXPECT_EQ(run.Wait(), ns_ZOR::kResultUserCanceled) << run.Output();
        EXPECT_NE(run.Output().find("result 13: User canceled\n"), std::string::npos) << run.Output();
    }
    // The cancelled run leaves the final name at size 0; its partial data is in the .~P2S file.
    EXPECT_EQ(GetFileSize64(Folder() + "/i.bin"), 0);
    std::map<std::int64_t, std::int64_t> missing;
    ASSERT_TRUE(ns_ZOR::ReadResumeTrailer(Folder() + "/i.bin.~P2S", static_cast<std::int64_t>(body.size()), missing));
    std::int64_t missingBytes = 0;
    // Ranges are inclusive: a range from 0 to 9 counts 10 bytes.
    for (const auto& [from, to] : missing) {
        missingBytes += to - from + 1;
    }
    // Fewer missing bytes than the whole body shows that the interrupted run kept part of the
    // download.
    EXPECT_LT(missingBytes, static_cast<std::int64_t>(body.size()));

    // The same package from another server (the stalled one is still busy): only
    // the missing ranges are asked for.
    CTestHttpServer resumeServer;
    TestRoute fast;
    fast.body = body;
    resumeServer.SetRoute("/i.bin", fast);
    std::string output;
    EXPECT_EQ(RunToEnd({resumeServer.Url("/i.bin"), Folder(), "--md5", md5}, Out("second"), &output), 0) << output;
    EXPECT_EQ(Md5OfFile(Folder() + "/i.bin"), md5);
    // The resumed run asks for ranges, and their total is at most what the trailer listed as
    // missing.
    EXPECT_GT(zel_test::RequestedRangeBytes(resumeServer, "/i.bin"), 0);
    EXPECT_LE(zel_test::RequestedRangeBytes(resumeServer, "/i.bin"), missingBytes);
}

TEST_F(ZelFetchTest, SigtermAlsoCancels) {
    TestRoute slow;
    slow.body = zel_test::MakePackage(2 * 1024 * 1024, 23);
    slow.fault.stallAfterBytes = 32 * 1024;
    slow.fault.stallMs = 5000;
    server_.SetRoute("/t.bin", slow);

    CFetchRun run({server_.Url("/t.bin"), Folder()}, Out("term"));
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(zel_test::WaitUntil([&] { return run.ReportedBytes() > 0; })) << run.Output();
    ASSERT_TRUE(run.Signal(SIGTERM));
    EXPECT_EQ(run.Wait(), ns_ZOR::kResultUserCanceled) << run.Output();
    // The .~P2S file is expected to exceed the package size even though only part was fetched; the
    // SIGINT test reads its resume trailer from this same file.
    EXPECT_GT(GetFileSize64(Folder() + "/t.bin.~P2S"), static_cast<std::int64_t>(slow.body.size()));
}

} // namespace
