// The last failure's event and outcome.
#include "install/task_failure_report.h"

#include "analytics/events/event_names.h"
#include "analytics/events/event_reporter.h"
#include "analytics/track/track_report.h"
#include "common/text_probes.h"
#include "download/download_types.h"
#include "platform/text_convert.h"

namespace {

// Seconds between two timestamps, or 0 when end is not after start. Start 100 and end 90 gives 0,
// and an end still at 0 gives 0 too.
int Seconds(std::int64_t start, std::int64_t end) {
    return static_cast<int>(end > start ? end - start : 0);
}

} // namespace

InstallOutcome CTaskFailureReport::DownloadFailed(const DownloadTask& task, int result, bool resumedRun) {
    DownloadEventInfo info;
    info.type = TaskKindReportName(task.kind);
    info.state = zel_events::kStateFinish;
    // downAttempts counts only earlier retries, so this attempt is added: a task that fails with
    // no retry reports 1.
    info.times = task.downAttempts + 1;
    info.resumedown = resumedRun ? 1 : 0;
    info.domain = DomainOfUrl(WideToUtf8(task.url));
    info.duration = Seconds(task.downStart, task.downEnd);
    // Average bytes per second over the span. 10,000,000 bytes over 20 s gives 500,000. A zero
    // duration reports 0 and never divides.
    info.speed = info.duration > 0 ? static_cast<int>(task.downloadedBytes / info.duration) : 0;
    info.error_code = result;
    info.error_msg = ns_ZOR::GetDownloadErrorText(result);
    info.thread = task.threads;
    info.buffer = task.buffer;
    GetEventReporter().ReportDownload(info);

    InstallOutcome outcome;
    outcome.kind = InstallOutcomeKind::DownloadFailed;
    outcome.code = result;
    outcome.taskId = task.id;
    outcome.reason = "download of " + WideToUtf8(task.name) + " failed: " + ns_ZOR::GetDownloadErrorText(result);
    return outcome;
}

InstallOutcome CTaskFailureReport::InstallFailed(const DownloadTask& task, int code) {
    // The arguments are the kind name, "finish", the attempt number (installAttempts plus this
    // one), 0, the install span in seconds, the exit code and whether this is a first install.
    GetEventReporter().ReportInstall(TaskKindReportName(task.kind), zel_events::kStateFinish, task.installAttempts + 1,
                                     0, Seconds(task.installStart, task.installEnd), code,
                                     GetTrackReport().IsFirstInstall());
    InstallOutcome outcome;
    outcome.kind = InstallOutcomeKind::InstallFailed;
    outcome.code = code;
    outcome.taskId = task.id;
    // The reason joins the task's name with the readable text of the installer's exit code.
    outcome.reason = "installer of " + WideToUtf8(task.name) + " failed: " + WideToUtf8(GetInstallerExitText(code));
    return outcome;
}
