// Test helpers for the engine facade: a client callback that records every call
// in order, deterministic package bytes, polling with a deadline, the ranges a
// server was asked for, and the engine's test time scale.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "download/download_types.h"
#include "platform/text_convert.h"
#include "tests/support/test_http_server.h"

namespace zel_test {

// Back-offs and verification pauses on a hundredth of their time; set before main,
// so before any thread reads the environment.
inline const bool g_fastEngine = [] { return ::setenv("ZEL_TIME_SCALE", "0.01", 0) == 0; }();

// One callback call: its slot name, the task id and the other arguments.
struct Call {
    std::string name;
    int taskId = 0;
    std::vector<std::int64_t> numbers;
    std::string text;

    // "OnAttemptEnd(3,0,13)", "OnHostIp(3,127.0.0.1)": compact, for comparisons and messages.
    std::string Describe() const {
        std::ostringstream out;
        out << name << "(" << taskId;
        for (const std::int64_t number : numbers) {
            out << "," << number;
        }
        if (!text.empty()) {
            out << "," << text;
        }
        out << ")";
        return out.str();
    }
};

class CRecordingCallback : public ns_ZOR::IDownloaderManagerCallBack {
public:
    void OnFileName(int id, const std::wstring& name) override { Add({"OnFileName", id, {}, WideToUtf8(name)}); }
    void OnTotalSize(int id, std::int64_t size) override { Add({"OnTotalSize", id, {size}, {}}); }
    void OnProgress(int id, std::int64_t done, std::int64_t total, std::int32_t speed) override {
        Add({"OnProgress", id, {done, total, speed}, {}});
    }
    void OnSucceeded(int id, int result) override { Add({"OnSucceeded", id, {result}, {}}); }
    void OnFailed(int id, int result) override { Add({"OnFailed", id, {result}, {}}); }
    void OnRangeEvent(int id, int reserved, int kind, std::int64_t bytes) override {
        Add({"OnRangeEvent", id, {reserved, kind, bytes}, {}});
    }
    void OnStarted(int id) override { Add({"OnStarted", id, {}, {}}); }
    void OnHostIp(int id, const std::string& address) override { Add({"OnHostIp", id, {}, address}); }
    void OnRetry(int id, int attempt) override { Add({"OnRetry", id, {attempt}, {}}); }
    void OnAttemptEnd(int id, int attempt, int result) override { Add({"OnAttemptEnd", id, {attempt, result}, {}}); }
    void OnFileMd5(int id, const std::string& md5) override { Add({"OnFileMd5", id, {}, md5}); }
    void OnMd5Matched(int id) override { Add({"OnMd5Matched", id, {}, {}}); }
    void OnFileError(int id, int kind, int code) override { Add({"OnFileError", id, {kind, code}, {}}); }
    void OnPackageInfoFailed(int id, int reason) override { Add({"OnPackageInfoFailed", id, {reason}, {}}); }
    void OnDnsCacheCleared(int id, int code) override { Add({"OnDnsCacheCleared", id, {code}, {}}); }
    void OnDnsQueried(int id, const std::string& domain, const std::string& list) override {
        Add({"OnDnsQueried", id, {}, domain + "|" + list});
    }
    void OnPrepare(int id) override { Add({"OnPrepare", id, {}, {}}); }
    void OnSizing(int id, int connections, int buffer) override { Add({"OnSizing", id, {connections, buffer}, {}}); }

    std::vector<Call> Calls() const {
        std::lock_guard<std::mutex> guard(lock_);
        return calls_;
    }
    std::size_t Count() const {
        std::lock_guard<std::mutex> guard(lock_);
        return calls_.size();
    }
    void Clear() {
        std::lock_guard<std::mutex> guard(lock_);
        calls_.clear();
    }

    // Waits until pred(calls) holds; false after timeoutMs.
    bool WaitFor(const std::function<bool(const std::vector<Call>&)>& pred, int timeoutMs = 60000) const {
        std::unique_lock<std::mutex> guard(lock_);
        return changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return pred(calls_); });
    }
    // Waits for a call of that name (and task id, when not 0).
    bool WaitForCall(const std::string& name, int taskId = 0, int timeoutMs = 60000) const {
        return WaitFor([&](const std::vector<Call>& calls) { return Find(calls, name, taskId) != nullptr; }, timeoutMs);
    }
    // Waits for a progress call with bytes downloaded.
    bool WaitForData(int taskId, int timeoutMs = 60000) const {
        return WaitFor(
            [&](const std::vector<Call>& calls) {
                for (const Call& call : calls) {
                    if (call.name == "OnProgress" && call.taskId == taskId && call.numbers[0] > 0) {
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
    }

    static const Call* Find(const std::vector<Call>& calls, const std::string& name, int taskId = 0) {
        for (const Call& call : calls) {
            if (call.name == name && (taskId == 0 || call.taskId == taskId)) {
                return &call;
            }
        }
        return nullptr;
    }

private:
    void Add(Call call) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            calls_.push_back(std::move(call));
        }
        changed_.notify_all();
    }

    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::vector<Call> calls_;
};

// Deterministic bytes that do not repeat with a short period (a wrong offset shows).
inline std::string MakePackage(std::size_t size, std::uint32_t seed = 12345) {
    std::string bytes(size, '\0');
    std::uint32_t state = seed;
    for (char& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

// Polls pred every 10 ms; false after timeoutMs.
inline bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 60000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Bytes asked for by the ranged GETs ("bytes=a-b") of path, from request number `from` on.
inline std::int64_t RequestedRangeBytes(const CTestHttpServer& server, const std::string& path, std::size_t from = 0) {
    const std::vector<TestRequest> requests = server.Requests();
    std::int64_t sum = 0;
    for (std::size_t i = from; i < requests.size(); ++i) {
        long long first = 0;
        long long last = 0;
        if (requests[i].method == "GET" && requests[i].path == path &&
            std::sscanf(requests[i].range.c_str(), "bytes=%lld-%lld", &first, &last) == 2) {
            sum += last - first + 1;
        }
    }
    return sum;
}

} // namespace zel_test
