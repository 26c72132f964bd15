// Message loop and window messages inside one process: posting from threads,
// cross-thread SendMessage, timers, modal loops and quitting.
#include "platform/message_loop.h"

#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/window_manager.h"

namespace {

constexpr UINT kMsgRecord = WM_APP + 1;
constexpr UINT kMsgModal = WM_APP + 2;
constexpr UINT kMsgEndModal = WM_APP + 3;
constexpr UINT kMsgDouble = WM_APP + 4;

// Records what it receives and lets a test script a few reactions.
class CRecordingWindow : public IWindowHandler {
public:
    LRESULT HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override {
        std::lock_guard<std::mutex> guard(lock);
        received.push_back({message, wParam, lParam});
        if (message == kMsgDouble) {
            return static_cast<LRESULT>(wParam * 2);
        }
        if (message == kMsgModal) {
            modalEnded = false;
            lock.unlock();
            const bool normal = CMessageLoop::Current()->RunModal([this] { return modalEnded.load(); });
            lock.lock();
            modalResult = normal ? 1 : 0;
        }
        if (message == kMsgEndModal) {
            modalEnded = true;
        }
        if (message == WM_TIMER && ++timerTicks == 3) {
            CWindowManager::Instance().KillTimer(hwnd, wParam);
            PostQuitMessage(7);
        }
        return 0;
    }

    struct Entry {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    std::mutex lock;
    std::vector<Entry> received;
    std::atomic<bool> modalEnded{false};
    int modalResult = -1;
    int timerTicks = 0;
};

TEST(MessageLoop, KeepsPerThreadOrderOfPostsFromManyThreads) {
    CMessageLoop loop;
    CRecordingWindow window;
    const HWND hwnd = CWindowManager::Instance().CreateWindowHandle(L"TestClass", L"order", &window);
    ASSERT_NE(hwnd, 0u);
    constexpr int kThreads = 4;
    constexpr int kPerThread = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([hwnd, t] {
            for (int i = 0; i < kPerThread; ++i) {
                EXPECT_TRUE(PostMessage(hwnd, kMsgRecord, static_cast<WPARAM>(t), i));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    PostMessage(hwnd, WM_QUIT, 3, 0);
    EXPECT_EQ(loop.Run(), 3);
    std::vector<LPARAM> last(kThreads, -1);
    int count = 0;
    for (const auto& entry : window.received) {
        if (entry.message != kMsgRecord) {
            continue;
        }
        EXPECT_EQ(entry.lParam, last[entry.wParam] + 1) << "thread " << entry.wParam;
        last[entry.wParam] = entry.lParam;
        ++count;
    }
    EXPECT_EQ(count, kThreads * kPerThread);
    EXPECT_TRUE(CWindowManager::Instance().DestroyWindowHandle(hwnd));
}

TEST(MessageLoop, SendMessageFromAWorkerRunsOnTheOwnerThread) {
    CMessageLoop loop;
    CRecordingWindow window;
    const HWND hwnd = CWindowManager::Instance().CreateWindowHandle(L"TestClass", L"send", &window);
    LRESULT fromWorker = 0;
    std::thread worker([&] {
        fromWorker = SendMessage(hwnd, kMsgDouble, 21, 0);
        PostQuitMessage(0); // a worker without a loop: nothing happens
        PostMessage(hwnd, WM_QUIT, 0, 0);
    });
    loop.Run();
    worker.join();
    EXPECT_EQ(fromWorker, 42);
    EXPECT_EQ(SendMessage(hwnd, kMsgDouble, 5, 0), 10); // same thread: direct call
}

TEST(MessageLoop, MessagesToDestroyedOrUnknownWindowsFailCleanly) {
    CMessageLoop loop;
    CRecordingWindow window;
    const HWND hwnd = CWindowManager::Instance().CreateWindowHandle(L"TestClass", L"gone", &window);
    ASSERT_TRUE(PostMessage(hwnd, kMsgRecord, 1, 0));
    ASSERT_TRUE(CWindowManager::Instance().DestroyWindowHandle(hwnd));
    EXPECT_FALSE(PostMessage(hwnd, kMsgRecord, 2, 0));
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_FALSE(PostMessage(0x7FFFFF00, kMsgRecord, 0, 0));
    bool ok = true;
    EXPECT_EQ(CWindowManager::Instance().SendMessage(0x7FFFFF00, kMsgRecord, 0, 0, &ok), 0);
    EXPECT_FALSE(ok);
    // The message queued before the destruction is dropped, not delivered to a dead handler.
    CRecordingWindow other;
    const HWND otherHwnd = CWindowManager::Instance().CreateWindowHandle(L"TestClass", L"other", &other);
    PostMessage(otherHwnd, kMsgRecord, 3, 0);
    PostMessage(otherHwnd, WM_QUIT, 0, 0);
    loop.Run();
    EXPECT_TRUE(window.received.empty());
    ASSERT_EQ(other.received.size(), 1u); // the loop did drain the queue past the dropped message
    EXPECT_EQ(other.received[0].wParam, 3u);
}

TEST(MessageLoop, TimersTickUntilKilled) {
    CMessageLoop loop;
    CRecordingWindow window;
    const HWND hwnd = CWindowManager::Instance().CreateWindowHandle(L"TestClass", L"timer", &window);
    EXPECT_EQ(CWindowManager::Instance().SetTimer(hwnd, 9, 10), 9u);
    EXPECT_EQ(loop.Run(), 7); // the handler kills the timer and quits on the third tick
    EXPECT_EQ(window.timerTicks, 3);
    EXPECT_FALSE(CWindowManager::Instance().KillTimer(hwnd, 9));
    EXPECT_EQ(CWindowManager::Instance().SetTimer(0x7FFFFF00, 1, 10), 0u);
}

TEST(MessageLoop, ModalLoopTakesMessagesAndEndsOnItsCondition) {
    CMessageLoop loop;
    CRecordingWindow window;
    const HWND hwnd = CWindowManager::Instance().CreateWindowHandle(L"TestClass", L"modal", &window);
    PostMessage(hwnd, kMsgModal, 0, 0);
    PostMessage(hwnd, kMsgRecord, 1, 0); // handled inside the modal loop
    PostMessage(hwnd, kMsgEndModal, 0, 0);
    PostMessage(hwnd, kMsgRecord, 2, 0); // handled by the outer loop afterwards
    PostMessage(hwnd, WM_QUIT, 0, 0);
    loop.Run();
    EXPECT_EQ(window.modalResult, 1);
    ASSERT_EQ(window.received.size(), 4u);
    EXPECT_EQ(window.received[1].wParam, 1u);
    EXPECT_EQ(window.received[3].wParam, 2u);
}

TEST(MessageLoop, QuitInsideAModalLoopEndsTheOuterLoopToo) {
    CMessageLoop loop;
    CRecordingWindow window;
    const HWND hwnd = CWindowManager::Instance().CreateWindowHandle(L"TestClass", L"modal-quit", &window);
    PostMessage(hwnd, kMsgModal, 0, 0);
    PostMessage(hwnd, WM_QUIT, 5, 0);
    PostMessage(hwnd, kMsgRecord, 1, 0); // never reached by this run
    EXPECT_EQ(loop.Run(), 5);
    EXPECT_EQ(window.modalResult, 0);
    EXPECT_EQ(window.received.size(), 1u);
    // The loop can run again and finds the leftover message.
    PostMessage(hwnd, WM_QUIT, 6, 0);
    EXPECT_EQ(loop.Run(), 6);
    EXPECT_EQ(window.received.size(), 2u);
}

TEST(MessageLoop, PreTranslateHookCanConsumeMessages) {
    CMessageLoop loop;
    CRecordingWindow window;
    const HWND hwnd = CWindowManager::Instance().CreateWindowHandle(L"TestClass", L"hook", &window);
    loop.SetPreTranslateHook([](const WindowMessage& m) { return m.wParam == 13; });
    PostMessage(hwnd, kMsgRecord, 13, 0);
    PostMessage(hwnd, kMsgRecord, 14, 0);
    PostMessage(hwnd, WM_QUIT, 0, 0);
    loop.Run();
    ASSERT_EQ(window.received.size(), 1u);
    EXPECT_EQ(window.received[0].wParam, 14u);
}

TEST(MessageLoop, LoopOnAWorkerThreadWithItsOwnContext) {
    std::atomic<HWND> hwnd{0};
    CRecordingWindow window;
    int code = -1;
    std::thread worker([&] {
        CMessageLoop loop(true);
        hwnd = CWindowManager::Instance().CreateWindowHandle(L"TestClass", L"worker", &window);
        code = loop.Run();
    });
    while (hwnd.load() == 0) {
        std::this_thread::yield();
    }
    EXPECT_EQ(SendMessage(hwnd, kMsgDouble, 4, 0), 8);
    PostMessage(hwnd, WM_QUIT, 11, 0);
    worker.join();
    EXPECT_EQ(code, 11);
    EXPECT_FALSE(IsWindow(hwnd)); // the loop's end took its window with it
}

} // namespace
