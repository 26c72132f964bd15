// Windows seen from other processes: registration files, zel-post delivery,
// malformed datagrams and the entries of dead processes.
#include "platform/window_manager.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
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
        if (messages.size() + texts.size() >= expected) {
            PostQuitMessage(0);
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

TEST(WindowManager, ZelPostReachesTheWindowHandler) {
    CMessageLoop loop;
    CCollectingWindow window;
    window.expected = 3;
    const HWND hwnd = CWindowManager::Instance().CreateWindowHandle(L"ZEL", L"Post target", &window);
    ASSERT_NE(hwnd, 0u);
    const std::string text = CWindowDirectory::HandleText(hwnd);
    EXPECT_EQ(FindWindow(L"ZEL", L"Post target"), hwnd);

    EXPECT_EQ(RunZelPost({text, "0x046F", "42", "-1"}), 0);
    EXPECT_EQ(RunZelPost({"--copydata", text, "{\"event\":\"e\u00e9\"}"}), 0);
    EXPECT_EQ(RunZelPost({"0x" + text, "32868", "0", "0"}), 0);
    loop.Run();
    ASSERT_EQ(window.messages.size(), 2u);
    EXPECT_EQ(window.messages[0].message, 0x046Fu);
    EXPECT_EQ(window.messages[0].wParam, 42u);
    EXPECT_EQ(window.messages[0].lParam, -1);
    EXPECT_EQ(window.messages[1].message, 0x8064u);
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
