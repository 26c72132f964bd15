// Task records kept from the engine's events.
#include "install/task_event_recorder.h"

#include "analytics/track/track_report.h"
#include "common/version_text.h"
#include "platform/local_clock.h"

namespace {

// A byte count from the engine; negative values mean unknown.
std::int64_t NonNegative(std::int64_t value) {
    return value < 0 ? 0 : value;
}

} // namespace

std::optional<DownloadTask> CTaskEventRecorder::FileName(int taskId, const std::wstring& name) {
    return tasks_.Update(taskId, [&name](DownloadTask& record) {
        record.fileName = name;
        record.packagePath = record.saveFolder + name;
    });
}

void CTaskEventRecorder::TotalSize(int taskId, std::int64_t size) {
    tasks_.Update(taskId, [size](DownloadTask& record) { record.totalBytes = NonNegative(size); });
}

void CTaskEventRecorder::NotifyProgress() {
    ZelNotifyHandler* handler = handler_.load();
    if (handler == nullptr) {
        return;
    }
    const TaskProgressSums sums = tasks_.ProgressSums();
    handler->OnProgress(sums.total, sums.downloaded, sums.taskCount, sums.startedCount);
}

void CTaskEventRecorder::Progress(int taskId, std::int64_t downloaded, std::int64_t total) {
    const std::optional<DownloadTask> task = tasks_.Update(taskId, [downloaded, total](DownloadTask& record) {
        record.downloadedBytes = NonNegative(downloaded);
        record.totalBytes = NonNegative(total);
    });
    if (task) {
        NotifyProgress();
    }
}

bool CTaskEventRecorder::Succeeded(int taskId, int result) {
    const std::optional<DownloadTask> found = tasks_.Find(taskId);
    if (!found) {
        return false;
    }
    // The file is read before the list's lock is taken.
    const std::wstring version = found->packagePath.empty() ? std::wstring() : GetFileVersionText(found->packagePath);
    const std::optional<DownloadTask> task = tasks_.Update(taskId, [&version](DownloadTask& record) {
        record.downloadedBytes = record.totalBytes;
        record.downState = kStateDone;
        record.downEnd = UnixTimeNow();
        record.packageVersion = version;
    });
    if (!task) {
        return false;
    }
    // The view hears of the end once it is recorded, so what it reads back
    // from the list agrees with what it is told.
    if (ZelNotifyHandler* handler = handler_.load()) {
        handler->OnFinished(*task, result);
    }
    NotifyProgress();
    return AllDownloaded();
}

bool CTaskEventRecorder::AllDownloaded() const {
    const std::vector<DownloadTask> tasks = tasks_.Snapshot();
    // Each task on its own: a task whose size is not known yet adds nothing to
    // the run's byte sums, so equal sums alone would call a run complete while
    // a download is still to come.
    for (const DownloadTask& task : tasks) {
        if (task.downState != kStateDone || task.downloadedBytes != task.totalBytes) {
            return false;
        }
    }
    return !tasks.empty();
}

void CTaskEventRecorder::Failed(int taskId, int result) {
    const std::optional<DownloadTask> task = tasks_.Update(taskId, [result](DownloadTask& record) {
        record.downState = kStateFailed;
        record.downCode = result;
        record.downEnd = UnixTimeNow();
    });
    if (!task) {
        return;
    }
    if (task->kind == PT_DEPENDENT && !task->force) {
        // An optional dependent does not hold the installation up.
        SetBindDownFailCode(taskId, result);
        if (ZelNotifyHandler* handler = handler_.load()) {
            handler->OnFinished(*task, 0);
        }
        return;
    }
    errors_.OnDownloadFailed(taskId, result);
    if (ZelNotifyHandler* handler = handler_.load()) {
        handler->OnFinished(*task, result);
    }
}

void CTaskEventRecorder::Started(int taskId) {
    tasks_.Update(taskId, [](DownloadTask& record) {
        record.downState = kStateRunning;
        record.downStart = UnixTimeNow();
    });
}

bool CTaskEventRecorder::Sizing(int taskId, int connections, int bufferBytes) {
    return tasks_
        .Update(taskId,
                [connections, bufferBytes](DownloadTask& record) {
                    record.threads = connections;
                    record.buffer = bufferBytes;
                })
        .has_value();
}

bool CTaskEventRecorder::Verified(int taskId) {
    if (!tasks_.Find(taskId)) {
        return false;
    }
    std::lock_guard<std::mutex> guard(verifiedLock_);
    verified_.insert(taskId);
    return true;
}

bool CTaskEventRecorder::IsVerified(int taskId) const {
    std::lock_guard<std::mutex> guard(verifiedLock_);
    return verified_.count(taskId) != 0;
}

void CTaskEventRecorder::ForgetVerified(int taskId) {
    std::lock_guard<std::mutex> guard(verifiedLock_);
    verified_.erase(taskId);
}
