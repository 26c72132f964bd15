// Track report items and analytics events of the engine's task events.
#include "install/task_event_reports.h"

#include "analytics/events/download_event_info.h"
#include "analytics/events/event_reporter.h"
#include "analytics/track/track_report.h"
#include "common/simple_log.h"
#include "platform/text_convert.h"

// The address is added to the track report as it comes; the caller decides which task ids count,
// since this call gets no id.
void CTaskEventReports::HostIp(const std::string& address) {
    AddCdnAddress(address);
}

void CTaskEventReports::Retry(int attempt) {
    // The field holds one value for the whole run, so each retry overwrites the count of the one
    // before.
    SetReportField("retrytips", attempt);
}

// "downpackagemd5" is one run-wide field, so the last task to report a digest wins there; the
// remark keeps one entry for each task, keyed by its id.
void CTaskEventReports::FileMd5(int taskId, const std::string& md5) {
    SetReportField("downpackagemd5", md5);
    AddRemark("filemd5_" + std::to_string(taskId), md5, true);
}

void CTaskEventReports::Md5Matched(int taskId) {
    AddRemark("matchmd5_" + std::to_string(taskId), "1", false);
}

void CTaskEventReports::FileError(int taskId, int kind, int code) {
    // The remark value is "kind-code": kind 2 with code 5 gives "2-5".
    AddRemark("pkg_opt_failed_" + std::to_string(taskId), std::to_string(kind) + "-" + std::to_string(code), true);
}

void CTaskEventReports::PackageInfoFailed(int taskId, int reason) {
    Log(3, "[INFO] get pkg info failed! task_id=[%d], err=[%d].", taskId, reason);
    AddRemark("get_pkg_info_failed_" + std::to_string(taskId), std::to_string(reason), false);
}

void CTaskEventReports::DnsCacheCleared(int taskId, int code) {
    Log(3, "[INFO] clear dns cache, task_id=[%d], err=[%d].", taskId, code);
    AddRemark("clear_dns_cache_" + std::to_string(taskId), std::to_string(code), false);
}

void CTaskEventReports::DnsQueried(const std::string& domain, const std::string& addresses) {
    Log(3, "[INFO] query dns, domain=[%s], ips=[%s].", domain.c_str(), addresses.c_str());
    GetEventReporter().ReportDns(domain, addresses);
}

// Both events are sent from one info record, "begin" first and then "running". times is always 1,
// because the guard lets through only a task with no counted attempt.
bool CTaskEventReports::FirstPreparation(const DownloadTask& task, bool resumedRun) {
    // downAttempts is raised by ZelMgr::CountRetry, so a retried task fails this check. A
    // downState other than kStateNone means the task was already under way.
    if (task.downAttempts != 0 || task.downState != kStateNone) {
        return false;
    }
    DownloadEventInfo info;
    info.type = TaskKindReportName(task.kind);
    info.times = 1;
    info.resumedown = resumedRun ? 1 : 0;
    info.domain = DomainOfUrl(WideToUtf8(task.url));
    info.state = "begin";
    GetEventReporter().ReportDownload(info);
    info.state = "running";
    GetEventReporter().ReportDownload(info);
    return true;
}
