// The manager's ordered task list, shared by the workers, the UI thread and the
// engine's threads. The list is built before any download starts; afterwards
// only record fields change, always under the list's lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "install/download_task.h"

struct TaskProgressSums {
    std::int64_t total = 0;
    std::int64_t downloaded = 0;
    int taskCount = 0;
    int startedCount = 0; // tasks with both downloaded bytes and a total above 0
};

class CTaskList {
public:
    void Append(const DownloadTask& task);
    void Clear();

    std::vector<DownloadTask> Snapshot() const;
    std::optional<DownloadTask> Find(std::int32_t id) const;
    // Runs change on the record with id under the lock and returns a copy of
    // the changed record; nothing for an unknown id. change must not call back
    // into the list.
    std::optional<DownloadTask> Update(std::int32_t id, const std::function<void(DownloadTask&)>& change);
    // Runs change on every record, in list order, under the lock.
    void UpdateAll(const std::function<void(DownloadTask&)>& change);

    std::size_t Count() const;
    std::size_t CountOfKind(std::int32_t kind) const;
    TaskProgressSums ProgressSums() const;

private:
    mutable std::mutex lock_;
    std::vector<DownloadTask> tasks_;
};
