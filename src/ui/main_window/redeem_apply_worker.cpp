// The retention offer's application on its own worker.
#include "ui/main_window/redeem_apply_worker.h"

#include "api/retention_client.h"
#include "common/simple_log.h"
#include "platform/window_manager.h"
#include "ui/main_window/main_window_messages.h"

CRedeemApplyWorker::CRedeemApplyWorker(RetentionClient& retention, Apply apply)
    : retention_(retention), apply_(std::move(apply)) {
    // The default captures this; it is only called from Work, which cannot outlive the object
    // because the destructor joins.
    if (!apply_) {
        apply_ = [this](const std::string& email) { return retention_.ApplyRetention(email); };
    }
}

CRedeemApplyWorker::~CRedeemApplyWorker() {
    Join();
}

bool CRedeemApplyWorker::Start(HWND window, const std::string& email) {
    std::lock_guard<std::mutex> guard(lock_);
    // The flag is tested under the lock, so two concurrent calls cannot both start a request.
    if (running_) {
        Log(2, "[WARN] redeem apply, a request is still running.");
        return false;
    }
    // Assigning to a joinable std::thread would call std::terminate; with running_ false, Work has
    // already cleared the flag, so this join waits only for its return.
    if (worker_.joinable()) {
        worker_.join(); // the previous request has ended
    }
    running_ = true;
    worker_ = std::thread(&CRedeemApplyWorker::Work, this, window, email);
    return true;
}

void CRedeemApplyWorker::Work(HWND window, std::string email) {
    // The request runs without the lock, so Running and a refused Start answer while it blocks.
    const int code = apply_(email);
    retention_.SetApplyResult(code);
    Log(3, "[INFO] redeem apply, ret=[%d].", code);
    // The window may be gone by now: the post then finds no window.
    PostMessage(window, WM_APPLY_FINISH, 0, 0);
    std::lock_guard<std::mutex> guard(lock_);
    running_ = false;
}

void CRedeemApplyWorker::Join() {
    std::thread joining;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // The thread is swapped out under the lock and joined outside it, so Work can still take
        // the lock to clear running_ without a deadlock.
        joining.swap(worker_);
    }
    if (joining.joinable()) {
        joining.join();
    }
}

bool CRedeemApplyWorker::Running() const {
    std::lock_guard<std::mutex> guard(lock_);
    return running_;
}
