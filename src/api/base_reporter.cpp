// Token, uploads and report: the send sequence both report senders share.
#include "api/base_reporter.h"

#include <cstdlib>

#include "api/report_log_files.h"
#include "common/client_identity.h"
#include "common/path_utils.h"
#include "common/simple_log.h"
#include "common/version_text.h"
#include "platform/text_convert.h"

// strtoll is given no end pointer, so trailing text is ignored. Out-of-range values come back as
// LLONG_MAX or LLONG_MIN.
long long DecimalNumber(const std::string& text) {
    return std::strtoll(text.c_str(), nullptr, 10);
}

std::string OwnVersionUtf8() {
    return WideToUtf8(GetOwnVersionText());
}

// Until SetReportProductVersion supplies a non-empty value, the report version is the installer's
// own version.
CBaseReporter::CBaseReporter()
    : clientSerial_(WideToUtf8(GetOrCreateClientSign(L"Quillmark"))), reportProductVersion_(OwnVersionUtf8()) {}

CBaseReporter::~CBaseReporter() = default;

// Empty values leave the constructor defaults in place, so the report always names some product.
void CBaseReporter::SetReportProductId(const std::string& productId) {
    if (!productId.empty()) {
        reportProductId_ = productId;
    }
}

void CBaseReporter::SetReportProductVersion(const std::string& version) {
    if (!version.empty()) {
        reportProductVersion_ = version;
    }
}

std::vector<std::string> CBaseReporter::JsonHeaders() const {
    return {HeaderLine("Authorization", "Bearer " + token_), "Content-Type: application/json"};
}

ApiIdentity CBaseReporter::UploadIdentity() const {
    ApiIdentity identity;
    identity.productId = productId_;
    identity.clientSerial = clientSerial_;
    identity.productVersion = reportProductVersion_;
    identity.language = "en-us";
    return identity;
}

// A fresh token is requested on each call, for the installer's own product and version rather than
// the report's. Check runs after the token is fetched, so subclasses see token_ set.
bool CBaseReporter::SendLogs(const std::wstring& installerLog) {
    token_ = RequestReporterToken(productId_, clientSerial_, OwnVersionUtf8());
    initialised_ = Check();
    if (!initialised_ || token_.empty()) {
        Log(1, "[ERROR] send file failed! not init.");
        return false;
    }
    std::vector<std::string> uploaded;
    // An unreadable file is skipped. The server is told only the file name, never the local
    // directory.
    for (const std::string& path : ReportLogCandidates(installerLog)) {
        ReportFile file;
        if (!ReadReportLog(path, file.bytes)) {
            continue;
        }
        file.path = path;
        if (UploadOneFile(file, GetFileName(path))) {
            uploaded.push_back(path);
        }
    }
    // The report is filed only when at least one upload was accepted; if none was, the call
    // returns false without contacting the report endpoint.
    if (uploaded.empty()) {
        return false;
    }
    return Report(uploaded, "log");
}
