// The common sequence of the error report senders: one access token, one upload
// per existing log file, then one report that refers to the uploaded files.
#pragma once

#include <string>
#include <vector>

#include "api/maker_api.h"

// One log file as it is uploaded: where it was read and the bytes read then.
struct ReportFile {
    std::string path;
    std::string bytes;
};

class CBaseReporter {
public:
    // The installer's own product id at the maker.
    static constexpr char kOwnProductId[] = "14424";

    CBaseReporter();
    virtual ~CBaseReporter();
    CBaseReporter(const CBaseReporter&) = delete;
    CBaseReporter& operator=(const CBaseReporter&) = delete;

    // Whether the sender can send at all.
    virtual bool Check() = 0;
    // Uploads one file under remoteName (the name the server is told); true when accepted.
    virtual bool UploadOneFile(const ReportFile& file, const std::string& remoteName) = 0;
    // Files the report for the uploaded files (their paths, in upload order); true when accepted.
    virtual bool Report(const std::vector<std::string>& uploadedFiles, const std::string& kind) = 0;

    // Gets a token, uploads each existing file of the log family (the own log, then
    // installerLog and its companions when given) and files the report. True only
    // when the report was accepted.
    bool SendLogs(const std::wstring& installerLog);

    // Replace the product the report is about (empty values are ignored).
    void SetReportProductId(const std::string& productId);
    void SetReportProductVersion(const std::string& version);
    const std::string& ReportProductId() const { return reportProductId_; }
    const std::string& ReportProductVersion() const { return reportProductVersion_; }

protected:
    // "Authorization: Bearer " + token and "Content-Type: application/json".
    std::vector<std::string> JsonHeaders() const;
    // The identity the upload headers carry: own product id, client serial, report
    // product version, "en-us".
    ApiIdentity UploadIdentity() const;

    bool initialised_ = false;
    std::string productId_ = kOwnProductId;
    std::string clientSerial_;
    std::string reportProductId_ = kOwnProductId;
    std::string reportProductVersion_;
    std::string token_;
};

// The leading decimal number of text (blanks skipped, an optional sign); 0 when
// there is none, saturated at the 64-bit range.
long long DecimalNumber(const std::string& text);

// The installer's own version (version resource) as UTF-8.
std::string OwnVersionUtf8();
