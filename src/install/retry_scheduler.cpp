// Retry list and counter under one lock.
#include "install/retry_scheduler.h"

#include <algorithm>

int CRetryScheduler::Schedule(std::int32_t taskId, const std::function<void(int count)>& onScheduled) {
    std::lock_guard<std::mutex> guard(lock_);
    // Once eight retries are counted, further calls add no id and return 0. onScheduled runs under
    // lock_, so it must not call back into this scheduler.
    if (count_ >= kRetryLimit) {
        return 0;
    }
    ids_.push_back(taskId);
    ++count_;
    if (onScheduled) {
        onScheduled(count_);
    }
    return count_;
}

std::vector<std::int32_t> CRetryScheduler::TakeAll() {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<std::int32_t> taken;
    taken.swap(ids_);
    return taken;
}

int CRetryScheduler::Count() const {
    std::lock_guard<std::mutex> guard(lock_);
    return count_;
}

int CRetryScheduler::WaitMs() const {
    std::lock_guard<std::mutex> guard(lock_);
    // For example, a count of 0 waits 1000 ms, 3 waits 1600 ms, and 8 waits 2600 ms.
    return std::min((count_ + 5) * 200, 5000);
}
