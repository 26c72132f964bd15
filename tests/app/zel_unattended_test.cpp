// zel Unattended=1 as a real process: no display needed, progress lines on
// standard output, the locks it holds against a window run and a second
// unattended run, and the exit code of an interrupted run.
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

#include "app/entry_point.h"
#include "platform/child_process.h"
#include "platform/instance_lock.h"
#include "platform/window_manager.h"
#include "tests/support/maker_journal.h"
#include "tests/support/sandbox.h"
#include "tests/support/scoped_env.h"
#include "tests/support/user_process.h"

namespace {

// The product title the window names are built from; the unattended window adds a suffix to it.
const wchar_t kProduct[] = L"Quillmark Demo Writer"; // the demo product's name
// Upper bound in milliseconds for every wait on a child or on text in a file.
constexpr int kStartMs = 20000;

std::string Root() {
    return std::getenv("ZEL_ROOT");
}

std::string LogText() {
    return ReadFileText(Root() + "/tmp/zel-0/Quillmark/ZEL/qmZEL.log");
}

// The whole text is read again on each 20 ms poll, so a line written between polls is still seen.
// The function returns false only once the deadline has passed.
bool WaitForText(const std::function<std::string()>& read, const std::string& text, int timeoutMs = kStartMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (read().find(text) != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

class ZelUnattendedTest : public ::testing::Test {
protected:
    // A maker server is started and stopped at once, which yields an address with no listener.
    // Both analytics variables point there so that zel's reports go nowhere reachable.
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "zel runs only as root";
        }
        CMakerServer dead;
        ASSERT_TRUE(dead.Start());
        const std::string url = dead.BaseUrl();
        dead.Stop();
        analyticsUrls_ = std::make_unique<CScopedEnv>("ZEL_ANALYTICS_URLS", (url + " " + url).c_str());
        webTrackUrl_ = std::make_unique<CScopedEnv>("ZEL_WEBTRACK_URL", url.c_str());
    }

    // A child still running at the end is killed and reaped, so no zel from this test keeps
    // running into the next test.
    void TearDown() override {
        for (auto& child : children_) {
            if (!child->Wait(0)) {
                child->Signal(SIGKILL);
                child->Wait();
            }
        }
    }

    // Starts zel with its standard output and error in files of the sandbox.
    // No display: the child gets none of our variables.
    CChildProcess& StartZel(const std::vector<std::string>& args, const std::string& name) {
        // Standard output and error are saved, pointed at the two files while the child starts,
        // and then restored. Only the child writes to the files.
        auto child = std::make_unique<CChildProcess>();
        std::vector<std::string> argv = {ZEL_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        const int savedOut = ::dup(1);
        const int savedErr = ::dup(2);
        // O_CLOEXEC keeps these descriptors out of the child. The dup2 copies on 1 and 2 do not
        // carry the flag, so the child inherits those. O_TRUNC starts each name's files empty.
        const int out = ::open((Root() + "/" + name + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int err = ::open((Root() + "/" + name + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::fflush(stdout);
        ::dup2(out, 1);
        ::dup2(err, 2);
        // Empty display variables make this a run without any display.
        const bool started = child->Start(argv, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
        ::dup2(savedOut, 1);
        ::dup2(savedErr, 2);
        ::close(out);
        ::close(err);
        ::close(savedOut);
        ::close(savedErr);
        EXPECT_TRUE(started);
        children_.push_back(std::move(child));
        return *children_.back();
    }

    static std::string Output(const std::string& name) { return ReadFileText(Root() + "/" + name + ".out"); }
    static std::string Errors(const std::string& name) { return ReadFileText(Root() + "/" + name + ".err"); }

    std::vector<std::unique_ptr<CChildProcess>> children_;
    std::unique_ptr<CScopedEnv> analyticsUrls_;
    std::unique_ptr<CScopedEnv> webTrackUrl_;
};

// After SIGTERM the run must print "interrupted" last, exit with 3, and free both instance names.
TEST_F(ZelUnattendedTest, RunsWithoutADisplayHoldsTheLocksAndEndsWithThreeOnSigterm) {
    CChildProcess& zel = StartZel({"Unattended=1"}, "first");
    ASSERT_TRUE(WaitForText(LogText, "[INFO] MessageLoop\n"));
    // One line per second, from the first tick.
    ASSERT_TRUE(WaitForText([] { return Output("first"); }, "%"));
    EXPECT_NE(LogText().find("[INFO] unattended run."), std::string::npos);

    // Its window is not the one a second start would bring forward.
    EXPECT_EQ(FindWindow(L"ZEL", kProduct), 0u);
    // The unattended window's title carries the suffix, so a search for the plain title, as a
    // second window start would do, finds nothing.
    EXPECT_NE(FindWindow(L"ZEL", std::wstring(kProduct) + L" (unattended)"), 0u);

    // A window run and a second unattended run are refused while it runs.
    CChildProcess& window = StartZel({}, "window");
    // A window start exits 255 against the held lock. A second unattended run exits 1 and says why
    // on standard error.
    EXPECT_EQ(window.Wait(kStartMs), 255);
    CChildProcess& second = StartZel({"Unattended=1"}, "second");
    EXPECT_EQ(second.Wait(kStartMs), 1);
    EXPECT_NE(Errors("second").find("zel: an unattended installation of Quillmark Demo Writer is running."),
              std::string::npos)
        << Errors("second");

    ASSERT_TRUE(zel.Signal(SIGTERM));
    EXPECT_EQ(zel.Wait(kStartMs), 3);
    const std::string output = Output("first");
    // rfind starts two characters from the end to skip the final newline, so this takes the last
    // line. With a single line, rfind gives npos, and npos plus one wraps to 0, so the whole
    // output is taken.
    EXPECT_EQ(output.substr(output.rfind('\n', output.size() - 2) + 1), "interrupted\n") << output;
    EXPECT_NE(LogText().find("[INFO] unattended run end, exit code=[3]."), std::string::npos);
    EXPECT_NE(LogText().find("[INFO] ZelWnd CloseZEL"), std::string::npos);
    // Both names are free again.
    CInstanceLock normal;
    // Both acquisitions succeed only if the interrupted run released its locks on the way out.
    EXPECT_EQ(normal.Acquire(MakeInstanceName(kProduct, false)), CInstanceLock::Result::Acquired);
    CInstanceLock own;
    EXPECT_EQ(own.Acquire(MakeUnattendedInstanceName(kProduct, false)), CInstanceLock::Result::Acquired);
}

// The test holds the window run's name itself. The unattended run must then exit 1 before writing
// any progress line.
TEST_F(ZelUnattendedTest, AWindowRunBlocksAnUnattendedRun) {
    CInstanceLock window;
    ASSERT_EQ(window.Acquire(MakeInstanceName(kProduct, false)), CInstanceLock::Result::Acquired);
    CChildProcess& zel = StartZel({"Unattended=1"}, "blocked");
    EXPECT_EQ(zel.Wait(kStartMs), 1);
    EXPECT_NE(Errors("blocked").find("zel: another installer of Quillmark Demo Writer is running."), std::string::npos)
        << Errors("blocked");
    EXPECT_EQ(Output("blocked"), "");
}

TEST(ZelUnattendedRightsTest, NonRootExitsWithOne) {
    const std::string root = std::getenv("ZEL_ROOT");
    // As root the run is made as user 65534; otherwise -1 is passed.
    const int uid = ::geteuid() == 0 ? 65534 : -1;
    std::filesystem::create_directories(root + "/tmp");
    // The sticky, world-writable folder lets the other user create its own temporary folder there.
    std::filesystem::permissions(root + "/tmp", std::filesystem::perms(01777));
    const std::string errors = root + "/unattended-rights.txt";
    EXPECT_EQ(RunAsUser({ZEL_PATH, "Unattended=1"}, {{"DISPLAY", ""}}, uid, errors, kStartMs), 1);
    EXPECT_NE(ReadFileText(errors).find("zel: You must be logged in as administrator when installing this program."),
              std::string::npos)
        << ReadFileText(errors);
}

} // namespace
