// Calls carried to the window's thread with a real message loop: run and
// answered, refused once the loop is quitting, refused when the window goes
// away while a worker waits, run directly on the window's thread, and posted.
#include "ui/main_window/ui_thread_call.h"

#include <atomic>
#include <cstdint>
#include <gtest/gtest.h>
#include <thread>

#include "platform/message_loop.h"
#include "platform/window_manager.h"
#include "ui/main_window/main_window_messages.h"

namespace {

// The window: passes the two messages on, as the installer window does.
class CCallWindow : public IWindowHandler {
public:
    explicit CCallWindow(CUiThreadCall& calls) : calls_(calls) {
        hwnd = CWindowManager::Instance().CreateWindowHandle(L"ZEL_TEST", L"Ui Call", this);
        calls_.SetWindow(hwnd);
    }
    ~CCallWindow() override {
        if (hwnd != 0) {
            CWindowManager::Instance().DestroyWindowHandle(hwnd);
        }
    }
    LRESULT HandleMessage(HWND, UINT message, WPARAM, LPARAM lParam) override {
        LRESULT result = 0;
        calls_.HandleMessage(message, lParam, result);
        return result;
    }
    void Destroy() {
        CWindowManager::Instance().DestroyWindowHandle(hwnd);
        hwnd = 0;
    }
    HWND hwnd = 0;

private:
    CUiThreadCall& calls_;
};

TEST(UiThreadCall, WorkerCallRunsOnTheWindowThreadAndWaits) {
    CMessageLoop loop;
    CUiThreadCall calls;
    CCallWindow window(calls);
    ASSERT_NE(window.hwnd, 0u);
    const std::thread::id uiThread = std::this_thread::get_id();
    std::thread::id ranOn;
    int answer = 0;
    bool delivered = false;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        delivered = calls.Run([&] {
            ranOn = std::this_thread::get_id();
            answer = 42;
        });
        // The call had run when Run returned: its result is there.
        EXPECT_EQ(answer, 42);
        done = true;
        loop.Wake();
    });
    loop.RunModal([&] { return done.load(); });
    worker.join();
    EXPECT_TRUE(delivered);
    EXPECT_EQ(ranOn, uiThread);

    // On the window's thread the call runs at once.
    int direct = 0;
    EXPECT_TRUE(calls.Run([&] { direct = 7; }));
    EXPECT_EQ(direct, 7);
}

TEST(UiThreadCall, RefusedOnceTheLoopIsQuitting) {
    CMessageLoop loop;
    CUiThreadCall calls;
    CCallWindow window(calls);
    loop.Quit(0);
    bool ran = false;
    bool delivered = true;
    std::thread worker([&] { delivered = calls.Run([&] { ran = true; }); });
    worker.join(); // returns although nothing pumps the loop
    EXPECT_FALSE(delivered);
    EXPECT_FALSE(ran);
    loop.Run(); // consumes the quit
}

TEST(UiThreadCall, RefusedWhenTheWindowGoesWhileAWorkerWaits) {
    CMessageLoop loop;
    CUiThreadCall calls;
    CCallWindow window(calls);
    std::atomic<bool> sending{false};
    bool ran = false;
    bool delivered = true;
    std::thread worker([&] {
        sending = true;
        delivered = calls.Run([&] { ran = true; });
    });
    while (!sending) {
        std::this_thread::yield();
    }
    // Whether the call is queued yet or not, the window going away answers it.
    window.Destroy();
    worker.join();
    EXPECT_FALSE(delivered);
    EXPECT_FALSE(ran);
    // Nothing of it is left to run.
    loop.Quit(0);
    loop.Run();
    EXPECT_FALSE(ran);
}

TEST(UiThreadCall, RefusedCallsAndWindowlessCalls) {
    CMessageLoop loop;
    CUiThreadCall calls;
    bool ran = false;
    bool delivered = true;
    // No window yet: a worker's call cannot be carried.
    std::thread early([&] { delivered = calls.Run([&] { ran = true; }); });
    early.join();
    EXPECT_FALSE(delivered);

    CCallWindow window(calls);
    calls.Refuse();
    EXPECT_FALSE(calls.Run([&] { ran = true; })); // the window's own thread too
    std::thread late([&] { delivered = calls.Run([&] { ran = true; }); });
    late.join();
    EXPECT_FALSE(delivered);
    EXPECT_FALSE(calls.Post([&] { ran = true; }));
    EXPECT_FALSE(ran);
}

TEST(UiThreadCall, PostedCallsRunInOrderOrAreDroppedWithTheWindow) {
    CMessageLoop loop;
    CUiThreadCall calls;
    CCallWindow window(calls);
    std::vector<int> order;
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(calls.Post([&order, i] { order.push_back(i); }));
        }
    });
    worker.join();
    loop.RunModal([&] { return order.size() == 3; });
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));

    // Queued, then the window goes: the call is freed unrun (a leak or a run
    // would show under the sanitizers and in the count).
    auto counted = std::make_shared<int>(0);
    EXPECT_TRUE(calls.Post([counted] { ++*counted; }));
    EXPECT_EQ(counted.use_count(), 2);
    window.Destroy();
    EXPECT_EQ(counted.use_count(), 1);
    EXPECT_FALSE(calls.Post([counted] { ++*counted; }));
    EXPECT_EQ(*counted, 0);
}

TEST(UiThreadCall, MessagesNamingAnythingElseRunNothing) {
    // Only calls made through Run and Post run: a message with any other
    // address (one that did not come from this object) is ignored.
    CMessageLoop loop;
    CUiThreadCall calls;
    CCallWindow window(calls);
    bool ran = false;
    const std::function<void()> stranger = [&] { ran = true; };
    for (const UINT message : {WM_UI_THREAD_CALL, WM_UI_THREAD_POST}) {
        LRESULT result = 5;
        EXPECT_TRUE(
            calls.HandleMessage(message, static_cast<LPARAM>(reinterpret_cast<std::intptr_t>(&stranger)), result));
        EXPECT_EQ(result, 0);
        result = 5;
        EXPECT_TRUE(calls.HandleMessage(message, 0, result));
        EXPECT_EQ(result, 0);
    }
    EXPECT_FALSE(ran);
    LRESULT result = 0;
    EXPECT_FALSE(calls.HandleMessage(WM_TIMER, 0, result)); // not one of its messages
}

TEST(UiThreadCall, AWorkerWaitsWhileTheWindowShowsABoxForAnother) {
    // A call that runs a nested loop (a modal box) still answers a second
    // worker's call meanwhile, and both return.
    CMessageLoop loop;
    CUiThreadCall calls;
    CCallWindow window(calls);
    std::atomic<bool> secondDone{false};
    std::atomic<int> finished{0};
    std::thread first([&] {
        EXPECT_TRUE(calls.Run([&] { loop.RunModal([&] { return secondDone.load(); }); }));
        ++finished;
        loop.Wake();
    });
    std::thread second([&] {
        EXPECT_TRUE(calls.Run([&] { secondDone = true; }));
        ++finished;
        loop.Wake();
    });
    loop.RunModal([&] { return finished.load() == 2; });
    first.join();
    second.join();
    EXPECT_EQ(finished.load(), 2);
}

} // namespace
