// Task results into the track report.
#include "install/task_report_fields.h"

#include <algorithm>
#include <limits>

#include "analytics/track/track_report.h"

namespace {

// Earliest non-zero start and latest end of one kind of span.
struct Span {
    // start 0 means that no task with a positive start has been seen.
    std::int64_t start = 0;
    std::int64_t end = 0;

    // Download spans (100,150) and (120,0) with now 200 give start 100 and end 200. A task with
    // start and end both 0 changes nothing. An end without a start can still raise end.
    void Add(std::int64_t taskStart, std::int64_t taskEnd, std::int64_t now) {
        if (taskStart > 0 && (start == 0 || taskStart < start)) {
            start = taskStart;
        }
        // A task that started but has not ended counts as running until now.
        const std::int64_t effectiveEnd = taskEnd == 0 && taskStart > 0 ? now : taskEnd;
        end = std::max(end, effectiveEnd);
    }
    // Whole seconds, 0 when not positive (also for a span without a start).
    std::int64_t Seconds() const {
        if (start <= 0 || end <= start) {
            return 0;
        }
        return end - start;
    }
};

} // namespace

// Download and install spans are tracked separately over every task of every kind, so gaps between
// tasks count as part of the time.
TaskSpanTotals ComputeTaskSpanTotals(const std::vector<DownloadTask>& tasks, std::int64_t now) {
    Span down;
    Span install;
    TaskSpanTotals totals;
    for (const DownloadTask& task : tasks) {
        down.Add(task.downStart, task.downEnd, now);
        install.Add(task.installStart, task.installEnd, now);
        // Negative byte counts are taken as 0, so an unknown size never lowers the sum.
        const std::int64_t bytes = std::max<std::int64_t>(task.downloadedBytes, 0);
        // The test before adding keeps the sum at INT64_MAX instead of wrapping.
        if (totals.downloaded > std::numeric_limits<std::int64_t>::max() - bytes) {
            totals.downloaded = std::numeric_limits<std::int64_t>::max();
        } else {
            totals.downloaded += bytes;
        }
    }
    totals.downTime = down.Seconds();
    totals.installTime = install.Seconds();
    // 50,000,000 bytes over a 100 s span gives 500,000 bytes per second.
    totals.downSpeed = totals.downTime > 0 ? totals.downloaded / totals.downTime : 0;
    return totals;
}

void FillTaskReportFields(const std::vector<DownloadTask>& tasks, bool forkRun, std::int64_t now) {
    for (const DownloadTask& task : tasks) {
        // The same field names are set again for each matching task, so the last one in list order
        // is what the report keeps.
        if (task.kind == PT_PRODUCT || (forkRun && task.kind == PT_DEPENDENT)) {
            SetReportField("packagesize", task.totalBytes);
            SetReportField("downstart", task.downStart);
            SetReportField("downend", task.downEnd);
            SetReportField("installstart", task.installStart);
            SetReportField("installend", task.installEnd);
            SetReportField("downstatus", task.downState);
            SetReportField("downcode", task.downCode);
            SetReportField("installstatus", task.installState);
            SetReportField("installcode", task.installCode);
            SetReportField("prodcutver", task.packageVersion);
            SetReportField("xmlprodcutver", task.serverVersion);
        }
        // Only the record with the planner's fixed framework id fills the framework fields.
        if (task.kind == PT_FRAMEWORK && task.id == kFrameworkTaskId) {
            SetReportField("dotnetdownstate", task.downState);
            SetReportField("dotnetinstallstate", task.installState);
            SetReportField("dotnetdowncode", task.downCode);
            SetReportField("dotnetinstallcode", task.installCode);
        }
        // In a fork run the dependents fill the product fields above instead of their own
        // per-product times.
        if (!forkRun && task.kind == PT_DEPENDENT) {
            SetBindDownTimes(task.id, task.downStart, task.downEnd);
            SetBindInstallTimes(task.id, task.installStart, task.installEnd);
        }
    }
    // The totals are computed over the whole list, not only over the tasks that filled fields
    // above.
    const TaskSpanTotals totals = ComputeTaskSpanTotals(tasks, now);
    SetReportField("downtime", totals.downTime);
    SetReportField("installtime", totals.installTime);
    SetReportField("downspeed", totals.downSpeed);
}
