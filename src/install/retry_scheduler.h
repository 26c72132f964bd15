// The retry list of a run: the ids of tasks to run again and one counter for
// every retry, download or install, so that a run retries at most eight times
// in all. Shared by the engine's threads (failures) and the install worker.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

class CRetryScheduler {
public:
    static constexpr int kRetryLimit = 8;

    // Schedules a retry of taskId when fewer than kRetryLimit retries have been
    // scheduled: adds the id, raises the counter and runs onScheduled (the task's
    // attempt counters) with the new count under the lock. Returns the new count,
    // or 0 when the limit has been reached.
    int Schedule(std::int32_t taskId, const std::function<void(int count)>& onScheduled = {});
    // Takes every scheduled id out of the list, oldest first.
    std::vector<std::int32_t> TakeAll();
    int Count() const;
    // The install worker's pause after a pass: min((count + 5) x 200, 5000) ms.
    int WaitMs() const;

private:
    mutable std::mutex lock_;
    std::vector<std::int32_t> ids_;
    int count_ = 0;
};
