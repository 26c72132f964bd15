// Calls carried to the window's thread by its private messages.
#include "ui/main_window/ui_thread_call.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "common/simple_log.h"
#include "platform/window_manager.h"
#include "ui/main_window/main_window_messages.h"

// The addresses the two messages may name, each with its message: a waiting
// Run's call, or a queued post. Anything else a message names is not ours.
struct CUiThreadCall::LiveCalls {
    std::mutex lock;
    // A multiset: two workers may run the same call object at once.
    std::multiset<std::pair<UINT, const void*>> calls;

    void Add(UINT message, const void* call) {
        std::lock_guard<std::mutex> guard(lock);
        calls.insert({message, call});
    }
    void Remove(UINT message, const void* call) {
        std::lock_guard<std::mutex> guard(lock);
        const auto found = calls.find({message, call});
        if (found != calls.end()) {
            calls.erase(found);
        }
    }
    bool Contains(UINT message, const void* call) {
        std::lock_guard<std::mutex> guard(lock);
        return calls.count({message, call}) != 0;
    }
};

namespace {

constexpr LRESULT kCallRan = 1;

// A posted call, owned by the message that carries it: live from its post
// until that message is freed, whether it ran or was dropped.
struct PostedCall {
    PostedCall(std::shared_ptr<CUiThreadCall::LiveCalls> registry, std::function<void()> function)
        : live(std::move(registry)), call(std::move(function)) {
        live->Add(WM_UI_THREAD_POST, this);
    }
    ~PostedCall() { live->Remove(WM_UI_THREAD_POST, this); }
    PostedCall(const PostedCall&) = delete;
    PostedCall& operator=(const PostedCall&) = delete;

    std::shared_ptr<CUiThreadCall::LiveCalls> live;
    std::function<void()> call;
};

LPARAM AsLParam(const void* pointer) {
    return static_cast<LPARAM>(reinterpret_cast<std::intptr_t>(pointer));
}

const void* AsPointer(LPARAM lParam) {
    return reinterpret_cast<const void*>(static_cast<std::intptr_t>(lParam));
}

} // namespace

CUiThreadCall::CUiThreadCall() : live_(std::make_shared<LiveCalls>()), owner_(std::this_thread::get_id()) {}

bool CUiThreadCall::Run(const std::function<void()>& call) {
    if (refused_) {
        return false;
    }
    if (OnWindowThread()) {
        call();
        return true;
    }
    const HWND window = window_.load();
    if (window == 0) {
        return false;
    }
    // The call stays on this stack: the window's thread runs it while this
    // thread waits, and a refused or dropped message never touches it.
    bool delivered = false;
    live_->Add(WM_UI_THREAD_CALL, &call);
    const LRESULT result =
        CWindowManager::Instance().SendMessage(window, WM_UI_THREAD_CALL, 0, AsLParam(&call), &delivered);
    live_->Remove(WM_UI_THREAD_CALL, &call);
    if (!delivered || result != kCallRan) {
        Log(2, "[WARN] window call not delivered, the window is closing.");
        return false;
    }
    return true;
}

bool CUiThreadCall::Post(std::function<void()> call) {
    const HWND window = window_.load();
    if (refused_ || window == 0) {
        return false;
    }
    return CWindowManager::Instance().PostOwnedMessage(window, WM_UI_THREAD_POST, 0,
                                                       std::make_unique<PostedCall>(live_, std::move(call)));
}

bool CUiThreadCall::HandleMessage(UINT message, LPARAM lParam, LRESULT& result) {
    if (message != WM_UI_THREAD_CALL && message != WM_UI_THREAD_POST) {
        return false;
    }
    result = 0;
    const void* pointer = AsPointer(lParam);
    if (refused_ || !live_->Contains(message, pointer)) {
        if (!refused_) {
            Log(2, "[WARN] window call message=[0x%x] names no call of this window, ignored.", message);
        }
        return true;
    }
    const std::function<void()>& call = message == WM_UI_THREAD_CALL
                                            ? *static_cast<const std::function<void()>*>(pointer)
                                            : static_cast<const PostedCall*>(pointer)->call;
    if (call) {
        call();
        result = kCallRan;
    }
    return true;
}
