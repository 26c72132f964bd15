// The manager's task list under one lock.
#include "install/task_list.h"

#include <algorithm>
#include <limits>

// Ids are not checked for duplicates; Find and Update act on the first record with a matching id.
void CTaskList::Append(const DownloadTask& task) {
    std::lock_guard<std::mutex> guard(lock_);
    tasks_.push_back(task);
}

void CTaskList::Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    tasks_.clear();
}

// The copy lets callers loop, and call the engine, without holding the lock. Changes made after
// the copy are not in it.
std::vector<DownloadTask> CTaskList::Snapshot() const {
    std::lock_guard<std::mutex> guard(lock_);
    return tasks_;
}

std::optional<DownloadTask> CTaskList::Find(std::int32_t id) const {
    std::lock_guard<std::mutex> guard(lock_);
    for (const DownloadTask& task : tasks_) {
        if (task.id == id) {
            return task;
        }
    }
    return std::nullopt;
}

std::optional<DownloadTask> CTaskList::Update(std::int32_t id, const std::function<void(DownloadTask&)>& change) {
    std::lock_guard<std::mutex> guard(lock_);
    for (DownloadTask& task : tasks_) {
        if (task.id == id) {
            // Only the first record with the id is changed. The copy returned is taken after
            // change ran, under the same lock.
            change(task);
            return task;
        }
    }
    return std::nullopt;
}

void CTaskList::UpdateAll(const std::function<void(DownloadTask&)>& change) {
    std::lock_guard<std::mutex> guard(lock_);
    for (DownloadTask& task : tasks_) {
        change(task);
    }
}

std::size_t CTaskList::Count() const {
    std::lock_guard<std::mutex> guard(lock_);
    return tasks_.size();
}

// Counts the records whose kind matches exactly; it is 0 on an empty list.
std::size_t CTaskList::CountOfKind(std::int32_t kind) const {
    std::lock_guard<std::mutex> guard(lock_);
    return static_cast<std::size_t>(
        std::count_if(tasks_.begin(), tasks_.end(), [kind](const DownloadTask& task) { return task.kind == kind; }));
}

namespace {

// Sizes come from servers; a sum of absurd ones is held at the largest value
// rather than wrapping to a negative one.
std::int64_t SaturatingAdd(std::int64_t sum, std::int64_t value) {
    // The overflow test comes before the add: a sum of INT64_MAX - 10 plus 20 gives INT64_MAX. A
    // negative value is added as it is and lowers the sum.
    if (value > 0 && sum > std::numeric_limits<std::int64_t>::max() - value) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return sum + value;
}

} // namespace

TaskProgressSums CTaskList::ProgressSums() const {
    std::lock_guard<std::mutex> guard(lock_);
    TaskProgressSums sums;
    for (const DownloadTask& task : tasks_) {
        sums.total = SaturatingAdd(sums.total, task.totalBytes);
        sums.downloaded = SaturatingAdd(sums.downloaded, task.downloadedBytes);
        ++sums.taskCount;
        // A task that has a total but no downloaded bytes yet counts in taskCount only.
        if (task.downloadedBytes > 0 && task.totalBytes > 0) {
            ++sums.startedCount;
        }
    }
    return sums;
}
