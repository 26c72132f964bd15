// Calls carried to the window's thread by its private messages.
#include "ui/main_window/ui_thread_call.h"

#include <cstdint>
#include <memory>

#include "common/simple_log.h"
#include "platform/window_manager.h"
#include "ui/main_window/main_window_messages.h"

namespace {

constexpr LRESULT kCallRan = 1;

LPARAM AsLParam(const void* pointer) {
    return static_cast<LPARAM>(reinterpret_cast<std::intptr_t>(pointer));
}

const std::function<void()>* AsCall(LPARAM lParam) {
    return reinterpret_cast<const std::function<void()>*>(static_cast<std::intptr_t>(lParam));
}

} // namespace

CUiThreadCall::CUiThreadCall() : owner_(std::this_thread::get_id()) {}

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
    const LRESULT result =
        CWindowManager::Instance().SendMessage(window, WM_UI_THREAD_CALL, 0, AsLParam(&call), &delivered);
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
                                                       std::make_unique<std::function<void()>>(std::move(call)));
}

bool CUiThreadCall::HandleMessage(UINT message, LPARAM lParam, LRESULT& result) {
    if (message != WM_UI_THREAD_CALL && message != WM_UI_THREAD_POST) {
        return false;
    }
    result = 0;
    const std::function<void()>* call = AsCall(lParam);
    if (call != nullptr && *call && !refused_) {
        (*call)();
        result = kCallRan;
    }
    return true;
}
