// Copying the task results into the track report's fields before it is sent.
#pragma once

#include <cstdint>
#include <vector>

#include "install/download_task.h"

// The run-wide spans over every task: from the earliest start to the latest end
// (a task started but not ended counts as ending now), in whole seconds, and the
// average download speed over that span.
struct TaskSpanTotals {
    std::int64_t downTime = 0;
    std::int64_t installTime = 0;
    std::int64_t downloaded = 0; // sum of downloadedBytes, held at INT64_MAX
    std::int64_t downSpeed = 0;  // bytes per second; 0 without a download time
};
TaskSpanTotals ComputeTaskSpanTotals(const std::vector<DownloadTask>& tasks, std::int64_t now);

// Sets the product fields (from the product tasks, or the dependents in a fork
// run; the last one wins), the framework fields, the dependents' per-product
// times (normal run) and "downtime", "installtime" and "downspeed".
void FillTaskReportFields(const std::vector<DownloadTask>& tasks, bool forkRun, std::int64_t now);
