// The automatic error report of a failed download or install, sent once per
// distinct failure code of the run.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>

// What the report is about: the configuration's ProductID, the server runtime
// configuration's version, and the product installer's log path (empty when
// none has been named).
struct ErrorReportSubject {
    std::wstring productId;
    std::wstring serverVersion;
    std::wstring installerLogPath;
};

// Sends the log report (CLogReporter) for subject with remark; the installer log
// goes with it only when includeInstallerLog. True when the report was accepted.
// Blocks for the whole exchange.
bool AutoReportErrorLog(const ErrorReportSubject& subject, bool includeInstallerLog, const std::wstring& remark);

// Counts the run's download and install failures per code and sends the report
// for the first failure of each code, on the calling thread. Safe to call from
// the engine's threads and the install thread at once; no lock is held while a
// report is sent.
class CAutoErrorReporter {
public:
    using SubjectSource = std::function<ErrorReportSubject()>;
    using Sender = std::function<bool(const ErrorReportSubject&, bool, const std::wstring&)>;

    explicit CAutoErrorReporter(SubjectSource subject, Sender sender = AutoReportErrorLog);

    // A failed download of task taskId: the first of its code sends
    // "pid=<id>, download err=<code>" without the installer log. True when this
    // call sent a report (whatever its result).
    bool OnDownloadFailed(int taskId, int code);
    // A failed install: the first of its code sends "pid=<id>, install err=<code>"
    // with the installer log.
    bool OnInstallFailed(int taskId, int code);

    int DownloadErrorCount(int code) const;
    int InstallErrorCount(int code) const;

private:
    // Raises the count of code in counts; true when it is the first.
    bool Count(std::map<int, int>& counts, int code);

    SubjectSource subject_;
    Sender sender_;
    mutable std::mutex lock_;
    std::map<int, int> downloadErrors_;
    std::map<int, int> installErrors_;
};
