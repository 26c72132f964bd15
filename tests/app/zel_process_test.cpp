// The zel program as real processes: single instance across processes, a
// crashed instance, messages from zel-post, the non-administrator exit and a
// missing log folder.
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "platform/child_process.h"
#include "platform/window_directory.h"
#include "platform/window_manager.h"
#include "tests/support/sandbox.h"
#include "tests/support/user_process.h"
#include "ui/main_window/main_window_messages.h"

namespace {

const wchar_t kTitle[] = L"Quillmark Demo Writer"; // the demo product's name
constexpr int kStartMs = 20000;

std::string LogFolder(int uid = 0) {
    return std::string(std::getenv("ZEL_ROOT")) + "/tmp/zel-" + std::to_string(uid) + "/Quillmark/ZEL/";
}

// Every log file of the folder, oldest name first: a second instance rotates the
// first one's file, so its lines may sit in a dated copy.
std::string AllLogs(int uid = 0) {
    std::string text;
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(LogFolder(uid), ec)) {
        files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        text += ReadFileText(file);
    }
    return text;
}

bool WaitForLog(const std::string& text, int timeoutMs = kStartMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (AllLogs().find(text) != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::size_t CountOf(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) {
        ++count;
    }
    return count;
}

HWND WaitForWindow(HWND other = 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartMs);
    while (std::chrono::steady_clock::now() < deadline) {
        const HWND hwnd = FindWindow(L"ZEL", kTitle);
        if (hwnd != 0 && hwnd != other) {
            return hwnd;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}

int ZelPost(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {ZEL_POST_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    CChildProcess post;
    return post.Start(argv) ? post.Wait(10000).value_or(-1) : -1;
}

class ZelProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || *display == '\0') {
            GTEST_SKIP() << "needs a display; scripts/test runs the suite under xvfb-run";
        }
        if (::geteuid() != 0) {
            GTEST_SKIP() << "zel runs only as root";
        }
    }

    void TearDown() override {
        for (auto& child : children_) {
            if (!child->Wait(0)) {
                child->Signal(SIGKILL);
                child->Wait();
            }
        }
    }

    CChildProcess& StartZel(const std::vector<std::string>& args = {}) {
        auto child = std::make_unique<CChildProcess>();
        std::vector<std::string> argv = {ZEL_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        // A child gets no variable of ours unless given: zel needs the display.
        ChildEnv env;
        for (const char* name : {"DISPLAY", "XAUTHORITY"}) {
            if (const char* value = std::getenv(name)) {
                env[name] = value;
            }
        }
        EXPECT_TRUE(child->Start(argv, env));
        children_.push_back(std::move(child));
        return *children_.back();
    }

    std::vector<std::unique_ptr<CChildProcess>> children_;
};

TEST_F(ZelProcessTest, SecondInstanceExitsAndBringsTheFirstForward) {
    CChildProcess& first = StartZel();
    const HWND hwnd = WaitForWindow();
    ASSERT_NE(hwnd, 0u);
    ASSERT_TRUE(WaitForLog("[INFO] MessageLoop\n"));

    CChildProcess& second = StartZel();
    EXPECT_EQ(second.Wait(kStartMs), 255); // -1
    EXPECT_TRUE(WaitForLog("[INFO] ZelWnd activate request."));
    EXPECT_NE(AllLogs().find("[WARN] Already exist PreInstance."), std::string::npos);

    // A fork instance has its own name and runs beside the normal one; a second fork does not.
    CChildProcess& fork = StartZel({"OnlyForkInstallDependent=1"});
    const HWND forkWindow = WaitForWindow(hwnd);
    ASSERT_NE(forkWindow, 0u);
    EXPECT_TRUE(WaitForFileText(LogFolder() + "qmForkZEL.log", "[INFO] MessageLoop\n", kStartMs));
    CChildProcess& secondFork = StartZel({"OnlyForkInstallDependent=1"});
    EXPECT_EQ(secondFork.Wait(kStartMs), 255);
    EXPECT_FALSE(fork.Wait(0).has_value());

    EXPECT_TRUE(PostMessage(forkWindow, WM_CLOSE, 0, 0));
    EXPECT_TRUE(PostMessage(hwnd, WM_CLOSE, 0, 0));
    EXPECT_EQ(fork.Wait(kStartMs), 0);
    EXPECT_EQ(first.Wait(kStartMs), 0);
    EXPECT_EQ(FindWindow(L"ZEL", kTitle), 0u);
}

TEST_F(ZelProcessTest, KilledInstanceDoesNotBlockTheNextStart) {
    CChildProcess& crashed = StartZel();
    const HWND stale = WaitForWindow();
    ASSERT_NE(stale, 0u);
    ASSERT_TRUE(crashed.Signal(SIGKILL));
    EXPECT_EQ(crashed.Wait(kStartMs), 128 + SIGKILL);

    CChildProcess& next = StartZel();
    const HWND hwnd = WaitForWindow(stale);
    ASSERT_NE(hwnd, 0u);
    EXPECT_FALSE(IsWindow(stale));
    EXPECT_FALSE(std::filesystem::exists(CWindowDirectory::MetaPath(stale)));
    EXPECT_EQ(FindWindow(L"ZEL", kTitle), hwnd);
    EXPECT_EQ(ZelPost({CWindowDirectory::HandleText(hwnd), "0x81BC", "0", "0"}), 0); // WM_EXIT_INSTALLER
    EXPECT_EQ(next.Wait(kStartMs), 0);
}

TEST_F(ZelProcessTest, InstallerMessagesFromZelPostReachTheWindow) {
    CChildProcess& zel = StartZel();
    const HWND hwnd = WaitForWindow();
    ASSERT_NE(hwnd, 0u);
    const std::string handle = CWindowDirectory::HandleText(hwnd);

    EXPECT_EQ(ZelPost({handle, "0x046F", "42", "0"}), 0);
    EXPECT_TRUE(WaitForLog("[INFO] receive install progress = 42."));
    EXPECT_EQ(ZelPost({"--copydata", handle, R"({"event":"inst_step","time":"5","data":"ok"})"}), 0);
    EXPECT_TRUE(WaitForLog(R"([INFO] receive installer event=[{"event":"inst_step","time":"5","data":"ok"}].)"));
    EXPECT_EQ(ZelPost({"--copydata", handle, std::string(257, 'x')}), 0);
    EXPECT_TRUE(WaitForLog("[WARN] installer event ignored, length=[257]."));
    // A pointer means nothing in another process: such posts are refused before they leave.
    EXPECT_FALSE(PostMessage(hwnd, WM_COPYDATA, 0, 4096));
    auto payload = std::make_unique<std::string>("not for another process");
    EXPECT_FALSE(CWindowManager::Instance().PostOwnedMessage(hwnd, WM_INSTALL_PROGRESS, 3, std::move(payload)));

    EXPECT_EQ(ZelPost({handle, "0x10", "0", "0"}), 0); // WM_CLOSE
    EXPECT_EQ(zel.Wait(kStartMs), 0);
    EXPECT_TRUE(WaitForLog("[INFO] exit!"));
    EXPECT_EQ(ZelPost({handle, "0x046F", "1", "0"}), 1); // the window is gone
}

TEST_F(ZelProcessTest, SigtermEndsTheRunThroughTheWindow) {
    CChildProcess& zel = StartZel();
    ASSERT_NE(WaitForWindow(), 0u);
    ASSERT_TRUE(WaitForLog("[INFO] MessageLoop\n"));
    ASSERT_TRUE(zel.Signal(SIGTERM));
    EXPECT_EQ(zel.Wait(kStartMs), 0);
    const std::string logs = AllLogs();
    EXPECT_NE(logs.find("[INFO] ZelWnd close, message=[0x10]."), std::string::npos);
    EXPECT_NE(logs.find("[INFO] exit!"), std::string::npos);
}

TEST_F(ZelProcessTest, WithoutALogFolderTheRunGoesOn) {
    // The temporary folder belongs to someone else, so no log can be written there.
    const std::string temp = std::string(std::getenv("ZEL_ROOT")) + "/tmp/zel-0";
    std::filesystem::create_directories(temp);
    ASSERT_EQ(::chown(temp.c_str(), 65534, 65534), 0);
    CChildProcess& zel = StartZel();
    const HWND hwnd = WaitForWindow();
    ASSERT_NE(hwnd, 0u);
    EXPECT_TRUE(PostMessage(hwnd, WM_CLOSE, 0, 0));
    EXPECT_EQ(zel.Wait(kStartMs), 0);
    EXPECT_TRUE(std::filesystem::is_empty(temp));
}

class ZelRightsTest : public ::testing::Test {};

TEST_F(ZelRightsTest, NonAdministratorExitsWithMinusOne) {
    const std::string root = std::getenv("ZEL_ROOT");
    const int uid = ::geteuid() == 0 ? 65534 : -1;
    const int logUid = uid >= 0 ? uid : static_cast<int>(::geteuid());
    std::filesystem::create_directories(root + "/tmp");
    std::filesystem::permissions(root + "/tmp", std::filesystem::perms(01777));
    const std::string errors = root + "/stderr.txt";
    const std::string message = "You must be logged in as administrator when installing this program.";

    // A fork run fails silently and logs into its own file.
    EXPECT_EQ(RunAsUser({ZEL_PATH, "OnlyForkInstallDependent=1"}, {}, uid, errors, kStartMs), 255);
    const std::string forkLog = ReadFileText(LogFolder(logUid) + "qmForkZEL.log");
    EXPECT_NE(forkLog.find("[ERROR] " + message), std::string::npos) << forkLog;
    EXPECT_EQ(ReadFileText(errors).find(message), std::string::npos);

    // A normal run tells the user; without a display the message goes to standard error.
    EXPECT_EQ(RunAsUser({ZEL_PATH}, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, uid, errors, kStartMs), 255);
    EXPECT_NE(ReadFileText(errors).find("Error: " + message), std::string::npos) << ReadFileText(errors);
    EXPECT_EQ(CountOf(ReadFileText(LogFolder(logUid) + "qmZEL.log"), "[ERROR] " + message), 1u);
}

} // namespace
