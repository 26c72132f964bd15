// The retention offer's application, made after the user left an e-mail
// address in the offer box: one request on a worker of its own that stores
// the answer's code in the manager and tells the window (WM_APPLY_FINISH).
// The worker is joined, never left detached: it uses the manager, which must
// not go away under it.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/message_types.h"

class RetentionClient;

class CRedeemApplyWorker {
public:
    // apply: the request (the answer's code); empty: retention.ApplyRetention.
    using Apply = std::function<int(const std::string& email)>;

    CRedeemApplyWorker(RetentionClient& retention, Apply apply = {});
    // Waits for a request still running (bounded by the request's time-outs).
    ~CRedeemApplyWorker();
    CRedeemApplyWorker(const CRedeemApplyWorker&) = delete;
    CRedeemApplyWorker& operator=(const CRedeemApplyWorker&) = delete;

    // Applies with the address the user gave (the offer box stored it in the
    // manager), then stores the code in the retention client and posts
    // WM_APPLY_FINISH to window. False when a request is still running (one at
    // a time).
    bool Start(HWND window, const std::string& email);
    // Waits for the request, if one runs.
    void Join();
    bool Running() const;

private:
    void Work(HWND window, std::string email);

    RetentionClient& retention_;
    Apply apply_;
    mutable std::mutex lock_;
    std::thread worker_;
    bool running_ = false;
};
