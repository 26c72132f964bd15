// Windows seen from other processes: registration files, zel-post delivery,
// who may send what, malformed datagrams and the entries of dead processes.
#include "platform/window_manager.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/child_process.h"
#include "platform/file_system.h"
#include "platform/message_loop.h"
#include "platform/text_convert.h"
#include "platform/window_datagram.h"
#include "platform/window_directory.h"
#include "tests/support/sandbox.h"

namespace {

class CCollectingWindow : public IWindowHandler {
public:
    LRESULT HandleMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_COPYDATA) {
            const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(static_cast<std::intptr_t>(lParam));
            texts.push_back(Utf16LeToWide(static_cast<const std::uint8_t*>(data->lpData), data->cbData));
        } else {
            messages.push_back({message, wParam, lParam});
        }
        if (messages.size() + texts.size() >= expected || message == WM_TIMER) {
            PostQuitMessage(0); // a WM_TIMER is a test's hang guard: the loop ends with what it got
        }
        return 0;
    }
    struct Entry {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    std::vector<Entry> messages;
    std::vector<std::wstring> texts;
    std::size_t expected = 1;
};

int RunZelPost(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {ZEL_POST_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    CChildProcess child;
    if (!child.Start(argv)) {
        return -1;
    }
    return child.Wait(10000).value_or(-1);
}

void SendRaw(HWND hwnd, const std::string& bytes) {
    const std::string path = CWindowDirectory::SocketPath(hwnd);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)),
              static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

constexpr UINT kProgress = 0x046F;
constexpr UINT kNotFromOutside = 0x8064;

// Processes that each send one datagram to a window and then stay alive until
// the test lets them go: a sender that has exited can no longer be traced back
// to this process. A sender is a child of this process, or an orphan (its
// parent exits first, so it no longer belongs to this process's tree), running
// as root or as another user. Its socket is connected while still root, as a
// hostile process that got past the folder modes would be; the kernel reports
// the sender's identity as it is when it sends.
class CSenders {
public:
    CSenders() { EXPECT_EQ(::pipe2(release_, O_CLOEXEC), 0); }
    ~CSenders() { Release(); }

    void Send(HWND hwnd, const std::string& bytes, bool orphan, uid_t uid) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", CWindowDirectory::SocketPath(hwnd).c_str());
        int done[2];
        ASSERT_EQ(::pipe2(done, O_CLOEXEC), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(release_[1]);
            ::close(done[0]);
            if (orphan) {
                const pid_t parent = ::getpid();
                const pid_t grandchild = ::fork();
                if (grandchild != 0) {
                    ::_exit(grandchild > 0 ? 0 : 1);
                }
                while (::getppid() == parent) {
                    ::usleep(1000); // until the kernel has handed it to another parent
                }
            }
            const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
            if (ok && uid != 0) {
                ok = ::setgroups(0, nullptr) == 0 && ::setgid(uid) == 0 && ::setuid(uid) == 0;
            }
            ok = ok && ::send(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size());
            const char result = ok ? 'y' : 'n';
            [[maybe_unused]] ssize_t n = ::write(done[1], &result, 1);
            char c;
            while ((n = ::read(release_[0], &c, 1)) > 0) {
            }
            ::_exit(0);
        }
        ::close(done[1]);
        if (orphan) {
            EXPECT_EQ(::waitpid(child, nullptr, 0), child); // the go-between, gone at once
        } else {
            children_.push_back(child);
        }
        char result = 0;
        EXPECT_EQ(::read(done[0], &result, 1), 1); // the datagram is queued once the sender says so
        ::close(done[0]);
        EXPECT_EQ(result, 'y');
    }

    void Release() {
        for (int& fd : release_) {
            if (fd >= 0) {
                ::close(fd);
                fd = -1;
            }
        }
        for (const pid_t child : children_) {
            ::waitpid(child, nullptr, 0);
        }
        children_.clear();
    }

private:
    int release_[2] = {-1, -1};
    std::vector<pid_t> children_;
};

TEST(WindowManager, ZelPostReachesTheWindowHandler) {
    CMessageLoop loop;
    CCollectingWindow window;
    window.expected = 3;
    const HWND hwnd = CWindowManager::Instance().CreateWindowHandle(L"ZEL", L"Post target", &window);
    ASSERT_NE(hwnd, 0u);
    ASSERT_TRUE(CWindowManager::Instance().AcceptFromOtherProcesses(hwnd, {kProgress, WM_COPYDATA, WM_CLOSE}));
    const std::string text = CWindowDirectory::HandleText(hwnd);
    EXPECT_EQ(FindWindow(L"ZEL", L"Post target"), hwnd);

    EXPECT_EQ(RunZelPost({text, "0x046F", "42", "-1"}), 0);
    EXPECT_EQ(RunZelPost({text, "32868", "0", "0"}), 0); // arrives, but the window does not take it from outside
    EXPECT_EQ(RunZelPost({"--copydata", text, "{\"event\":\"e\u00e9\"}"}), 0);
    EXPECT_EQ(RunZelPost({text, "0x4A", "0", "4096"}), 1); // WM_COPYDATA with a pointer: refused by the sender
    EXPECT_EQ(RunZelPost({"0x" + text, "16", "0", "0"}), 0);
    loop.Run();
    ASSERT_EQ(window.messages.size(), 2u);
    EXPECT_EQ(window.messages[0].message, kProgress);
    EXPECT_EQ(window.messages[0].wParam, 42u);
    EXPECT_EQ(window.messages[0].lParam, -1);
    EXPECT_EQ(window.messages[1].message, static_cast<UINT>(WM_CLOSE));
    ASSERT_EQ(window.texts.size(), 1u);
    EXPECT_EQ(window.texts[0], L"{\"event\":\"e\u00e9\"}");

    // Usage errors and unknown windows are refused with distinct exit codes.
    EXPECT_EQ(RunZelPost({"nothex", "1", "0", "0"}), 2);
    EXPECT_EQ(RunZelPost({text, "1"}), 2);
    EXPECT_EQ(RunZelPost({text, "1x", "0", "0"}), 2);
    EXPECT_EQ(RunZelPost({"7FFFFF01", "1", "0", "0"}), 1);
    CWindowManager::Instance().DestroyWindowHandle(hwnd);
    EXPECT_EQ(RunZelPost({text, "1", "0", "0"}), 1);
    EXPECT_EQ(FindWindow(L"ZEL", L"Post target"), 0u);
}

TEST(WindowManager, MalformedDatagramsAreDroppedAndTheWindowKeepsWorking) {
    CMessageLoop loop;
    CCollectingWindow window;
    const HWND hwnd = CWindowManager::Instance().CreateWindowHandle(L"ZEL", L"Garbage target", &window);
    ASSERT_TRUE(CWindowManager::Instance().AcceptFromOtherProcesses(hwnd, {kProgress}));
    SendRaw(hwnd, "garbage");
    SendRaw(hwnd, std::string(200, '\0'));
    WindowDatagram wrongTarget;
    wrongTarget.hwnd = hwnd + 1;
    wrongTarget.message = 0x046F;
    SendRaw(hwnd, CWindowDatagram::Encode(wrongTarget));
    WindowDatagram quit;
    quit.hwnd = hwnd;
    quit.message = WM_QUIT;
    SendRaw(hwnd, CWindowDatagram::Encode(quit));
    WindowDatagram good;
    good.hwnd = hwnd;
    good.message = 0x046F;
    good.wParam = 77;
    SendRaw(hwnd, CWindowDatagram::Encode(good));
    loop.Run();
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].wParam, 77u);
    EXPECT_TRUE(IsWindow(hwnd));
}

TEST(WindowManager, OnlyRootAndOwnDescendantsReachAWindowFromOutside) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "sending as another user needs root";
    }
    CMessageLoop loop;
    CCollectingWindow window;
    const HWND hwnd = CWindowManager::Instance().CreateWindowHandle(L"ZEL", L"Guarded", &window);
    ASSERT_TRUE(CWindowManager::Instance().AcceptFromOtherProcesses(hwnd, {kProgress, WM_COPYDATA, WM_CLOSE}));
    constexpr uid_t kNobody = 65534;
    struct Case {
        const char* name;
        bool orphan;
        uid_t uid;
        UINT message;
        bool accepted;
    };
    const Case cases[] = {
        {"child as root", false, 0, kProgress, true},
        {"child as another user", false, kNobody, kProgress, true},
        {"stranger as root", true, 0, kProgress, true},
        {"stranger as another user", true, kNobody, kProgress, false},
        {"stranger as another user, copy data", true, kNobody, WM_COPYDATA, false},
        {"stranger as another user, close", true, kNobody, WM_CLOSE, false},
        {"child as root, a message not taken from outside", false, 0, kNotFromOutside, false},
    };
    std::vector<WPARAM> expected;
    CSenders senders;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        WindowDatagram datagram;
        datagram.hwnd = hwnd;
        datagram.message = c.message;
        datagram.wParam = i;
        if (c.message == WM_COPYDATA) {
            datagram.copyData = WideToUtf16Le(L"from a stranger");
        }
        senders.Send(hwnd, CWindowDatagram::Encode(datagram), c.orphan, c.uid);
        if (c.accepted) {
            expected.push_back(i);
        }
    }
    // A last message from this process itself, queued behind all of them, ends the loop.
    WindowDatagram last;
    last.hwnd = hwnd;
    last.message = kProgress;
    last.wParam = 99;
    SendRaw(hwnd, CWindowDatagram::Encode(last));
    expected.push_back(99);
    window.expected = expected.size();
    CWindowManager::Instance().SetTimer(hwnd, 1, 10000); // hang guard: fails instead of waiting forever
    loop.Run();
    senders.Release();
    std::vector<WPARAM> received;
    for (const auto& entry : window.messages) {
        received.push_back(entry.wParam);
    }
    EXPECT_EQ(received, expected);
    EXPECT_TRUE(window.texts.empty());
    EXPECT_TRUE(IsWindow(hwnd));
    CWindowManager::Instance().DestroyWindowHandle(hwnd);
}

TEST(WindowManager, EntriesOfDeadProcessesAreIgnoredAndRemoved) {
    // A registration left by a process that no longer exists, and one whose
    // process lives but has no socket (a reused pid).
    CChildProcess child;
    ASSERT_TRUE(child.Start({"/bin/true"}));
    const int deadPid = child.Pid();
    child.Wait();
    ASSERT_TRUE(CWindowDirectory::WriteMeta({0x2345, static_cast<std::uint32_t>(deadPid), L"ZEL", L"Stale"}));
    WriteFileText(CWindowDirectory::SocketPath(0x2345), "");
    ASSERT_TRUE(CWindowDirectory::WriteMeta({0x2346, static_cast<std::uint32_t>(::getppid()), L"ZEL", L"Stale"}));
    WriteFileText(CWindowDirectory::Folder() + "2347.meta", "pid=oops\n");

    EXPECT_EQ(FindWindow(L"ZEL", L"Stale"), 0u);
    EXPECT_FALSE(IsWindow(0x2345));
    EXPECT_FALSE(PathExists(CWindowDirectory::MetaPath(0x2345)));
    EXPECT_FALSE(PathExists(CWindowDirectory::SocketPath(0x2345)));
    EXPECT_FALSE(PathExists(CWindowDirectory::MetaPath(0x2346)));
    EXPECT_FALSE(PathExists(CWindowDirectory::MetaPath(0x2347)));
    EXPECT_FALSE(PostMessage(0x2345, 1, 0, 0));
}

TEST(WindowDirectory, HandlesAreUniqueAndTextsParse) {
    const HWND a = CWindowDirectory::AllocateHandle();
    const HWND b = CWindowDirectory::AllocateHandle();
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b);
    struct Case {
        const char* text;
        HWND expected;
    };
    const Case cases[] = {{"1A2B", 0x1A2B}, {"1a2b", 0x1A2B}, {"0x10", 0x10}, {"", 0},
                          {"0x", 0},        {"12G", 0},       {"-1", 0},      {"11111111111111111", 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(CWindowDirectory::ParseHandleText(c.text), c.expected) << c.text;
    }
    EXPECT_EQ(CWindowDirectory::HandleText(0x1A2B), "1A2B");
}

TEST(WindowDirectory, MetaKeepsTitlesWithLineBreaksAndPercentSigns) {
    const std::wstring title = L"Line\nbreak 100% \u00e9";
    ASSERT_TRUE(CWindowDirectory::WriteMeta({0x3000, 1, L"ZEL", title}));
    const auto meta = CWindowDirectory::ReadMeta(0x3000);
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->title, title);
    EXPECT_EQ(meta->pid, 1u);
}

} // namespace
