// Message loop and window messages inside one process: posting from threads,
// cross-thread SendMessage, timers, modal loops, quitting and owned payloads.
#include "platform/message_loop.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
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
constexpr UINT kMsgPayload = WM_APP + 5;

// Counts its live instances, so a test sees whether every posted payload was freed.
struct CountedPayload {
    explicit CountedPayload(int v) : value(v) { ++alive; }
    ~CountedPayload() { --alive; }
    CountedPayload(const CountedPayload&) = delete;
    CountedPayload& operator=(const CountedPayload&) = delete;
    int value;
    static std::atomic<int> alive;
};
std::atomic<int> CountedPayload::alive{0};

// Runs a scenario that must end. A deadlock cannot be undone from outside, so
// after a generous 10 s the test fails and the process ends, instead of hanging.
void RunWithHangGuard(const char* name, std::function<void()> scenario) {
    std::packaged_task<void()> task(std::move(scenario));
    std::future<void> finished = task.get_future();
    std::thread runner(std::move(task));
    if (finished.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << name << ": still blocked after 10 s";
        std::fflush(stdout);
        std::_Exit(1);
    }
    runner.join();
    finished.get();
}

// Records what it receives and lets a test script a few reactions.
class CRecordingWindow : public IWindowHandler {
public:
    LRESULT HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override {
        std::lock_guard<std::mutex> guard(lock);
        received.push_back({message, wParam, lParam});
        if (message == kMsgDouble) {
            return static_cast<LRESULT>(wParam * 2);
        }
        if (message == kMsgPayload) {
            const auto* payload = reinterpret_cast<const CountedPayload*>(static_cast<std::intptr_t>(lParam));
            payloads.push_back(payload->value);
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
    std::vector<int> payloads;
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

TEST(MessageLoop, CallsFromAWorkerFailOnceTheLoopHasQuit) {
    // A worker keeps calling the window while the owner quits its loop and then
    // joins the worker, as a shutdown does: the calls after the quit must fail
    // instead of waiting for a loop that no longer runs.
    RunWithHangGuard("send during shutdown", [] {
        CMessageLoop loop(true);
        CRecordingWindow window;
        const HWND hwnd = CWindowManager::Instance().CreateWindowHandle(L"TestClass", L"shutdown", &window);
        std::atomic<int> answered{0};
        std::thread worker([&] {
            bool ok = true;
            while (ok) {
                const LRESULT result = CWindowManager::Instance().SendMessage(hwnd, kMsgDouble, 3, 0, &ok);
                if (ok) {
                    EXPECT_EQ(result, 6);
                    ++answered;
                }
            }
        });
        // Quit once the worker has been answered a few times, from inside a handler.
        loop.SetPreTranslateHook([&](const WindowMessage&) {
            if (answered.load() >= 3) {
                PostQuitMessage(4);
            }
            return false;
        });
        EXPECT_EQ(loop.Run(), 4);
        worker.join();
        EXPECT_GE(answered.load(), 3);
        bool ok = true;
        std::thread late([&] { CWindowManager::Instance().SendMessage(hwnd, kMsgDouble, 1, 0, &ok); });
        late.join();
        EXPECT_FALSE(ok); // a call made after the loop ended is refused at once
    });
}

TEST(MessageLoop, TwoThreadsSendingToEachOtherAnswerWhileTheyWait) {
    RunWithHangGuard("mutual send", [] {
        std::atomic<HWND> windows[2] = {0, 0};
        std::atomic<int> ready{0};
        std::atomic<int> returned{0};
        LRESULT results[2] = {0, 0};
        bool delivered[2] = {false, false};
        auto side = [&](int me) {
            CMessageLoop loop(true);
            CRecordingWindow window;
            windows[me] = CWindowManager::Instance().CreateWindowHandle(L"TestClass", L"mutual", &window);
            ++ready;
            while (ready.load() < 2) {
                std::this_thread::yield();
            }
            // Both threads call before either runs its loop: each must answer the other while it waits.
            results[me] = CWindowManager::Instance().SendMessage(windows[1 - me], kMsgDouble,
                                                                 static_cast<WPARAM>(10 + me), 0, &delivered[me]);
            ++returned;
            loop.Run();
        };
        std::thread first(side, 0);
        std::thread second(side, 1);
        while (returned.load() < 2) {
            std::this_thread::yield();
        }
        PostMessage(windows[0], WM_QUIT, 0, 0);
        PostMessage(windows[1], WM_QUIT, 0, 0);
        first.join();
        second.join();
        EXPECT_EQ(results[0], 20);
        EXPECT_EQ(results[1], 22);
        EXPECT_TRUE(delivered[0]);
        EXPECT_TRUE(delivered[1]);
    });
}

TEST(MessageLoop, ATimerHasAtMostOneTickWaitingInTheQueue) {
    // A 0 ms timer set behind a backlog: the loop handles one message per turn
    // while the timer expires every turn. Its ticks must not pile up behind the
    // backlog: a marker posted by the first tick's handler comes right after it.
    CMessageLoop loop;
    CRecordingWindow window;
    const HWND hwnd = CWindowManager::Instance().CreateWindowHandle(L"TestClass", L"burst", &window);
    constexpr int kBacklog = 50;
    for (int i = 0; i < kBacklog; ++i) {
        PostMessage(hwnd, kMsgRecord, 0, i);
    }
    int ticks = 0;
    int ticksBeforeMarker = -1;
    int stopAt = 0; // with a count: the hook kills the timer and quits on that tick
    loop.SetPreTranslateHook([&](const WindowMessage& m) {
        if (m.message == kMsgEndModal) { // the marker
            ticksBeforeMarker = ticks;
            CWindowManager::Instance().KillTimer(hwnd, 5);
            PostQuitMessage(0);
            return true;
        }
        if (m.message != WM_TIMER) {
            return false;
        }
        if (++ticks == 1 && stopAt == 0) {
            PostMessage(hwnd, kMsgEndModal, 0, 0);
        }
        if (ticks == stopAt) {
            CWindowManager::Instance().KillTimer(hwnd, m.wParam);
            PostQuitMessage(0);
        }
        return true; // taken by the hook: the timer must go on ticking all the same
    });
    ASSERT_EQ(CWindowManager::Instance().SetTimer(hwnd, 5, 0), 5u);
    loop.Run();
    EXPECT_EQ(ticksBeforeMarker, 1);
    EXPECT_EQ(window.received.size(), static_cast<std::size_t>(kBacklog));

    ticks = 0;
    stopAt = 3;
    ASSERT_EQ(CWindowManager::Instance().SetTimer(hwnd, 6, 0), 6u);
    loop.Run();
    EXPECT_EQ(ticks, 3);
    EXPECT_TRUE(CWindowManager::Instance().DestroyWindowHandle(hwnd));
}

TEST(MessageLoop, OwnedPayloadsAreFreedWhetherDeliveredOrDropped) {
    {
        CMessageLoop loop;
        CRecordingWindow window;
        CRecordingWindow doomed;
        const HWND hwnd = CWindowManager::Instance().CreateWindowHandle(L"TestClass", L"payload", &window);
        const HWND doomedHwnd = CWindowManager::Instance().CreateWindowHandle(L"TestClass", L"doomed", &doomed);
        EXPECT_TRUE(
            CWindowManager::Instance().PostOwnedMessage(hwnd, kMsgPayload, 0, std::make_unique<CountedPayload>(1)));
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(CWindowManager::Instance().PostOwnedMessage(doomedHwnd, kMsgPayload, 0,
                                                                    std::make_unique<CountedPayload>(100 + i)));
        }
        EXPECT_EQ(CountedPayload::alive.load(), 4);
        ASSERT_TRUE(CWindowManager::Instance().DestroyWindowHandle(doomedHwnd));
        EXPECT_EQ(CountedPayload::alive.load(), 1); // the destroyed window's messages went with it
        // Unknown windows and windows of other processes refuse a pointer, and free it.
        EXPECT_FALSE(CWindowManager::Instance().PostOwnedMessage(0x7FFFFF00, kMsgPayload, 0,
                                                                 std::make_unique<CountedPayload>(7)));
        EXPECT_EQ(CountedPayload::alive.load(), 1);

        PostMessage(hwnd, WM_QUIT, 0, 0);
        loop.Run();
        EXPECT_EQ(window.payloads, std::vector<int>{1});
        EXPECT_TRUE(doomed.payloads.empty());
        EXPECT_EQ(CountedPayload::alive.load(), 0); // freed once its handler returned

        // The loop ends with messages still queued: they are freed with the loop.
        PostQuitMessage(0);
        for (int i = 0; i < 3; ++i) {
            CWindowManager::Instance().PostOwnedMessage(hwnd, kMsgPayload, 0,
                                                        std::make_unique<CountedPayload>(200 + i));
        }
        loop.Run();
        EXPECT_EQ(CountedPayload::alive.load(), 3);
    }
    EXPECT_EQ(CountedPayload::alive.load(), 0);
}

} // namespace
