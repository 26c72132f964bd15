// The zel program as real processes: single instance across processes, a
// crashed instance, messages from zel-post, the non-administrator exit, a
// missing log folder, and the start-up event against the maker server.
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "app/entry_point.h"
#include "common/client_identity.h"
#include "common/json_node.h"
#include "platform/child_process.h"
#include "platform/instance_lock.h"
#include "platform/system_info.h"
#include "platform/text_convert.h"
#include "platform/time_zone.h"
#include "platform/window_directory.h"
#include "platform/window_manager.h"
#include "tests/analytics/events/analytics_records.h"
#include "tests/support/maker_journal.h"
#include "tests/support/sandbox.h"
#include "tests/support/scoped_env.h"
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

// An address on loopback where nothing listens: a maker server that has stopped.
std::string DeadBaseUrl() {
    CMakerServer server;
    EXPECT_TRUE(server.Start());
    const std::string url = server.BaseUrl();
    server.Stop();
    return url;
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
        // zel reports to the maker's servers: here to none unless a test says so.
        const std::string dead = DeadBaseUrl();
        analyticsUrls_ = std::make_unique<CScopedEnv>("ZEL_ANALYTICS_URLS", (dead + " " + dead).c_str());
        webTrackUrl_ = std::make_unique<CScopedEnv>("ZEL_WEBTRACK_URL", dead.c_str());
        apiBases_ = std::make_unique<CScopedEnv>("ZEL_API_BASES", (dead + " " + dead).c_str());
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
    std::unique_ptr<CScopedEnv> analyticsUrls_;
    std::unique_ptr<CScopedEnv> webTrackUrl_;
    std::unique_ptr<CScopedEnv> apiBases_;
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

    // A fork instance has its own name and runs beside the normal one: hidden,
    // it installs its part at once (the demo product has no fork dependent) and ends.
    CChildProcess& fork = StartZel({"OnlyForkInstallDependent=1"});
    EXPECT_EQ(fork.Wait(kStartMs), 0);
    const std::string forkLog = ReadFileText(LogFolder() + "qmForkZEL.log");
    EXPECT_NE(forkLog.find("[INFO] MessageLoop\n"), std::string::npos) << forkLog;
    EXPECT_NE(forkLog.find("[INFO] ZelWnd Install success."), std::string::npos) << forkLog;
    // A second fork is refused while one runs (its name is held here).
    CInstanceLock runningFork;
    ASSERT_EQ(runningFork.Acquire(MakeInstanceName(kTitle, true)), CInstanceLock::Result::Acquired);
    CChildProcess& secondFork = StartZel({"OnlyForkInstallDependent=1"});
    EXPECT_EQ(secondFork.Wait(kStartMs), 255);
    runningFork.Release();

    EXPECT_TRUE(PostMessage(hwnd, WM_CLOSE, 0, 0));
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

// Start-up installs the crash handler: the fault signals are caught from then on.
TEST_F(ZelProcessTest, TheFaultSignalsAreCaught) {
    CChildProcess& zel = StartZel();
    ASSERT_NE(WaitForWindow(), 0u);
    const std::string status = ReadFileText("/proc/" + std::to_string(zel.Pid()) + "/status");
    const auto at = status.find("SigCgt:");
    ASSERT_NE(at, std::string::npos);
    const unsigned long long caught = std::stoull(status.substr(at + 7), nullptr, 16);
    for (const int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) {
        EXPECT_NE(caught & (1ull << (signal - 1)), 0u) << signal;
    }
    ASSERT_TRUE(zel.Signal(SIGTERM));
    EXPECT_EQ(zel.Wait(kStartMs), 0);
}

// zel's start-up event, with the maker server up and down. Each test has its own
// machine: temporary folder (staging file, logs) and registry (client identity).
class ZelAnalyticsTest : public ZelProcessTest {
protected:
    static std::string StagingPath() { return std::string(std::getenv("ZEL_ROOT")) + "/tmp/zel-0/zel_analytics"; }

    // Every super property of the demo product's run on the machine the test
    // plays (x86-64, de_DE, the system's time zone), with the values zel must
    // have taken from the platform.
    static void ExpectStartupRecord(const AnalyticsRecord& record) {
        EXPECT_EQ(record.event, "downloader_startup");
        const std::string distinctId = WideToUtf8(GetClientSign(L"Quillmark"));
        EXPECT_EQ(distinctId.size(), 39u);
        EXPECT_EQ(record.distinctId, distinctId);

        std::size_t stop = 0;
        const std::unique_ptr<CJsonNode> properties = CJsonNode::Parse(record.properties, stop);
        ASSERT_TRUE(properties);
        std::map<std::string, std::string> values;
        std::vector<std::string> keys;
        for (const auto& member : properties->children) {
            keys.push_back(member->name);
            std::string value;
            member->Print(value);
            values[member->name] = value;
        }
        EXPECT_EQ(
            keys,
            (std::vector<std::string>{
                "$lib",       "$lib_version", "auto_install", "clipboard_param", "downloader_lang", "downloader_ver",
                "exe_name",   "os_version",   "osbit",        "oslang",          "ostype",          "oszone",
                "pbrand",     "pid",          "plang",        "pname",           "psource",         "pver",
                "scene_code", "tid",          "track_id"}));
        KernelVersion kernel;
        ASSERT_TRUE(GetKernelVersion(kernel));
        CScopedEnv tz("TZ", nullptr); // zel gets no TZ: the system's zone
        const std::map<std::string, std::string> expected = {
            {"$lib", R"("cpp")"},
            {"$lib_version", R"("0.8")"},
            {"auto_install", R"("0")"},
            {"downloader_lang", R"("CHS")"},
            {"exe_name", R"("zel")"},
            {"os_version", "\"" + std::to_string(kernel.major) + "." + std::to_string(kernel.minor) + "\""},
            {"osbit", "64"},
            {"oslang", R"("de")"},
            {"ostype", R"("linux")"},
            {"oszone", std::to_string(GetStandardTimeZoneBias() / -60)},
            {"pbrand", R"("Quillmark")"},
            {"pid", "4711"},
            {"plang", R"("DEU")"},
            {"pname", R"("Quillmark Demo Writer")"},
            {"psource", R"("local")"},
            {"pver", R"("")"},
            {"scene_code", R"("demo")"},
            {"tid", R"("UA-Zel-Web")"},
            {"track_id", "\"" + distinctId + "\""},
        };
        for (const auto& [key, value] : expected) {
            EXPECT_EQ(values[key], value) << key;
        }
        EXPECT_TRUE(std::regex_match(values["downloader_ver"], std::regex(R"re("\d+\.\d+\.\d+\.\d+")re")))
            << values["downloader_ver"];
    }

    // The start-up records among what a run sent; the window's own pops come with them.
    static std::vector<AnalyticsRecord> StartupRecords(const std::vector<AnalyticsRecord>& records) {
        std::vector<AnalyticsRecord> startups;
        for (const AnalyticsRecord& record : records) {
            if (record.event == "downloader_startup") {
                startups.push_back(record);
            }
        }
        return startups;
    }

    CSandbox sandbox_;
    CScopedEnv lcAll_{"LC_ALL", nullptr};
    CScopedEnv lcMessages_{"LC_MESSAGES", nullptr};
    CScopedEnv lang_{"LANG", "de_DE.UTF-8"};
    CScopedEnv arch_{"ZEL_ARCH", "x64"};
};

TEST_F(ZelAnalyticsTest, StartupRecordWithEverySuperPropertyReachesTheServer) {
    CMakerServer server;
    ASSERT_TRUE(server.Start()) << server.LastError();
    CScopedEnv urls("ZEL_ANALYTICS_URLS", (server.BaseUrl() + " " + server.BaseUrl()).c_str());
    CChildProcess& zel = StartZel();
    const HWND hwnd = WaitForWindow();
    ASSERT_NE(hwnd, 0u);
    ASSERT_TRUE(WaitForMakerJournal(server, "/sa", 1));
    EXPECT_TRUE(PostMessage(hwnd, WM_CLOSE, 0, 0));
    EXPECT_EQ(zel.Wait(kStartMs), 0);

    const std::vector<AnalyticsRecord> startups = StartupRecords(SentRecords(server));
    ASSERT_EQ(startups.size(), 1u);
    ExpectStartupRecord(startups[0]);
    const std::string logs = AllLogs();
    const std::size_t window = logs.find("[INFO] ZelWnd handle=[");
    const std::size_t event = logs.find("[INFO] report EVENT_STARTUP after TrackInit.");
    EXPECT_NE(logs.find("[INFO] analytics init tid=[UA-Zel-Web]"), std::string::npos);
    EXPECT_NE(window, std::string::npos);
    EXPECT_NE(event, std::string::npos);
    EXPECT_LT(window, event);
    EXPECT_NE(logs.find("[INFO] analytics, event=[downloader_startup]."), std::string::npos);
    // Everything was sent: the staging file is left empty.
    EXPECT_EQ(ReadFileText(StagingPath()), "");
}

TEST_F(ZelAnalyticsTest, WithTheServerDownTheRecordIsKeptAndSentFirstByTheNextRun) {
    // The first run: no server reachable.
    CChildProcess& first = StartZel();
    const HWND hwnd = WaitForWindow();
    ASSERT_NE(hwnd, 0u);
    ASSERT_TRUE(WaitForLog("[ERROR] analytics flush failed! event=[downloader_startup]"));
    EXPECT_TRUE(PostMessage(hwnd, WM_CLOSE, 0, 0));
    EXPECT_EQ(first.Wait(kStartMs), 0);
    const std::vector<AnalyticsRecord> staged = StagedRecords(StagingPath());
    const std::vector<AnalyticsRecord> stagedStartups = StartupRecords(staged);
    ASSERT_EQ(stagedStartups.size(), 1u);
    ExpectStartupRecord(stagedStartups[0]);

    // The next run, with the server up, sends the earlier record before its own.
    CMakerServer server;
    ASSERT_TRUE(server.Start()) << server.LastError();
    CScopedEnv urls("ZEL_ANALYTICS_URLS", (server.BaseUrl() + " " + server.BaseUrl()).c_str());
    CChildProcess& next = StartZel();
    const HWND nextWindow = WaitForWindow(hwnd);
    ASSERT_NE(nextWindow, 0u);
    ASSERT_TRUE(WaitForMakerJournal(server, "/sa", 1));
    EXPECT_TRUE(PostMessage(nextWindow, WM_CLOSE, 0, 0));
    EXPECT_EQ(next.Wait(kStartMs), 0);

    // The earlier run's records go first, in their order; then this run's.
    const std::vector<AnalyticsRecord> records = SentRecords(server);
    ASSERT_GT(records.size(), staged.size());
    for (std::size_t i = 0; i < staged.size(); ++i) {
        EXPECT_EQ(records[i].text, staged[i].text) << i;
    }
    const std::vector<AnalyticsRecord> own = StartupRecords(
        std::vector<AnalyticsRecord>(records.begin() + static_cast<std::ptrdiff_t>(staged.size()), records.end()));
    ASSERT_EQ(own.size(), 1u);
    ExpectStartupRecord(own[0]);
    EXPECT_NE(own[0].text, stagedStartups[0].text);
    EXPECT_EQ(ReadFileText(StagingPath()), "");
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
