// The task records' side of the engine's events: states, sizes and times kept
// in the list, the view told with a copy of the changed record (never while the
// list's lock is held, so the view may call back into the manager), the
// verified packages and the download error reports. An event for an id that is
// not listed changes nothing and tells nobody.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "api/auto_error_report.h"
#include "install/task_list.h"
#include "install/zel_notify_handler.h"

class CTaskEventRecorder {
public:
    CTaskEventRecorder(CTaskList& tasks, CAutoErrorReporter& errors) : tasks_(tasks), errors_(errors) {}

    void SetHandler(ZelNotifyHandler* handler) { handler_.store(handler); }
    ZelNotifyHandler* Handler() const { return handler_.load(); }

    // fileName and packagePath; the changed record.
    std::optional<DownloadTask> FileName(int taskId, const std::wstring& name);
    void TotalSize(int taskId, std::int64_t size);
    // Sizes stored (negative ones as 0), then the view gets the sums.
    void Progress(int taskId, std::int64_t downloaded, std::int64_t total);
    // Records the download as done with the package's file version, then tells
    // the view (OnFinished, OnProgress). True when every listed task is now
    // downloaded.
    bool Succeeded(int taskId, int result);
    // Records the failure. An optional dependent goes to the report and is told
    // to the view as done (0); any other task counts its code (the first of a
    // code sends the error report) and is told with it.
    void Failed(int taskId, int result);
    void Started(int taskId);
    // Connections and buffer; false for an unlisted task.
    bool Sizing(int taskId, int connections, int bufferBytes);

    // Whether the listed task's digest matched; Verified ignores unlisted ids.
    bool Verified(int taskId);
    bool IsVerified(int taskId) const;
    void ForgetVerified(int taskId);

    // Every listed task downloaded in full (and at least one is listed).
    bool AllDownloaded() const;

private:
    void NotifyProgress();

    CTaskList& tasks_;
    CAutoErrorReporter& errors_;
    std::atomic<ZelNotifyHandler*> handler_{nullptr}; // read on the engine's threads
    mutable std::mutex verifiedLock_;
    std::set<std::int32_t> verified_;
};
