// The log family an error report may send.
#include "api/report_log_files.h"

#include <cerrno>

#include "common/simple_log.h"
#include "platform/platform_paths.h"
#include "platform/private_temp_file.h"
#include "platform/text_convert.h"

namespace {

constexpr char kInstallerLogPrefix[] = "ZEL-";
// This is the longest digit run IsDigits accepts after "ZEL-".
constexpr std::size_t kMaxIdDigits = 10;

bool IsDigits(const std::string& text) {
    if (text.empty() || text.size() > kMaxIdDigits) {
        return false;
    }
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

} // namespace

std::string OwnLogPath() {
    const std::string temp = CPlatformPaths::TempFolder();
    return temp.empty() ? std::string() : temp + "Quillmark/ZEL/qmZEL.log";
}

bool IsInstallerLogName(const std::string& path) {
    const std::string temp = CPlatformPaths::TempFolder();
    // The path must begin with the temporary folder text exactly and have something after it; no
    // case folding or path normalising is done.
    if (temp.empty() || path.size() <= temp.size() || path.compare(0, temp.size(), temp) != 0) {
        return false;
    }
    std::string name = path.substr(temp.size());
    // sizeof counts the terminating zero, so one is subtracted to get the prefix length of 4.
    if (name.compare(0, sizeof kInstallerLogPrefix - 1, kInstallerLogPrefix) != 0) {
        return false;
    }
    name.erase(0, sizeof kInstallerLogPrefix - 1);
    // For example, temp + "ZEL-123.log" leaves "123.log", then "123", which passes; "ZEL-.log"
    // leaves an empty stem and "ZEL-1/x.log" leaves a slash, so both fail and a name in a
    // subfolder never qualifies.
    return EndsWith(name, ".log") && IsDigits(name.substr(0, name.size() - 4));
}

std::vector<std::string> ReportLogCandidates(const std::wstring& installerLog) {
    std::vector<std::string> files;
    const std::string own = OwnLogPath();
    if (!own.empty()) {
        files.push_back(own);
    }
    if (installerLog.empty()) {
        return files;
    }
    const std::string log = WideToUtf8(installerLog);
    if (!IsInstallerLogName(log)) {
        Log(1, "[ERROR] report log, refused installer log=[%s].", log.c_str());
        return files;
    }
    files.push_back(log);
    // Dropping ".log" turns "ZEL-123.log" into "ZEL-123.SubPack1.log" and so on; the companions
    // are listed whether they exist or not.
    const std::string stem = log.substr(0, log.size() - 4);
    for (const char* companion : {".SubPack1.log", ".SubPack2.log", ".SubPack3.log"}) {
        files.push_back(stem + companion);
    }
    return files;
}

bool ReadReportLog(const std::string& path, std::string& bytes) {
    int error = 0;
    if (ReadPrivateTempFile(path, kMaxReportLogBytes, bytes, error)) {
        return true;
    }
    // A missing companion is the usual case, so ENOENT stays quiet while every other error is
    // logged.
    if (error != ENOENT) {
        Log(1, "[ERROR] report log, refused file=[%s] errno=[%d].", path.c_str(), error);
    }
    return false;
}
