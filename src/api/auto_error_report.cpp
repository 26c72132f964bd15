// The automatic log report and its once-per-code rule.
#include "api/auto_error_report.h"

#include "api/log_reporter.h"
#include "common/simple_log.h"
#include "platform/text_convert.h"

// When the installer log is not wanted, an empty path is passed, so SendLogs uploads only the
// program's own log family.
bool AutoReportErrorLog(const ErrorReportSubject& subject, bool includeInstallerLog, const std::wstring& remark) {
    const std::string remarkText = WideToUtf8(remark);
    Log(3, "[INFO] auto report error log, remark=[%s].", remarkText.c_str());
    CLogReporter reporter;
    reporter.SetReportProductId(WideToUtf8(subject.productId));
    reporter.SetReportProductVersion(WideToUtf8(subject.serverVersion));
    reporter.SetRemark(remarkText);
    const std::wstring installerLog = includeInstallerLog ? subject.installerLogPath : std::wstring();
    const bool result = reporter.SendLogs(installerLog);
    Log(3, "[INFO] auto report error log, result=[%d].", result ? 1 : 0);
    return result;
}

CAutoErrorReporter::CAutoErrorReporter(SubjectSource subject, Sender sender)
    : subject_(std::move(subject)), sender_(std::move(sender)) {}

// operator[] inserts a zero count for a new code, so the first call turns it into 1. The guard is
// released on return, before the caller sends anything.
bool CAutoErrorReporter::Count(std::map<int, int>& counts, int code) {
    std::lock_guard<std::mutex> guard(lock_);
    return ++counts[code] == 1;
}

// The count is raised before sending. A second failure of the same code that arrives while the
// first report is still in flight therefore returns false and sends nothing. The subject is read
// only when a report is actually sent.
bool CAutoErrorReporter::OnDownloadFailed(int taskId, int code) {
    if (!Count(downloadErrors_, code)) {
        return false;
    }
    sender_(subject_(), false, L"pid=" + std::to_wstring(taskId) + L", download err=" + std::to_wstring(code));
    return true;
}

bool CAutoErrorReporter::OnInstallFailed(int taskId, int code) {
    if (!Count(installErrors_, code)) {
        return false;
    }
    sender_(subject_(), true, L"pid=" + std::to_wstring(taskId) + L", install err=" + std::to_wstring(code));
    return true;
}

// find is used instead of operator[] so that asking about a code never inserts an entry for it.
int CAutoErrorReporter::DownloadErrorCount(int code) const {
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = downloadErrors_.find(code);
    return found == downloadErrors_.end() ? 0 : found->second;
}

int CAutoErrorReporter::InstallErrorCount(int code) const {
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = installErrors_.find(code);
    return found == installErrors_.end() ? 0 : found->second;
}
