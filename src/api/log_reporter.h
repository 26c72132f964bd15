// The automatic log report: the log files go to the maker's log store with the
// installer's identity, then one report lists them.
#pragma once

#include <string>
#include <vector>

#include "api/base_reporter.h"

class CLogReporter : public CBaseReporter {
public:
    bool Check() override { return true; }
    bool UploadOneFile(const ReportFile& file, const std::string& remoteName) override;
    // Adds the client to the log whitelist (a refusal is only logged), then files
    // the log report.
    bool Report(const std::vector<std::string>& uploadedFiles, const std::string& kind) override;

    // What the report says about the failure; left out of the report when empty.
    void SetRemark(const std::string& remark) { remark_ = remark; }

    // The report bodies as they are sent.
    std::string WhitelistBody() const;
    std::string ReportBody() const;

private:
    std::vector<std::string> answers_;
    std::string remark_;
};
