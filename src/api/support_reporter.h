// The support ticket: the log files are attached to a ticket that the user asked
// for from the failure page, with their description and contact.
#pragma once

#include <string>
#include <vector>

#include "api/base_reporter.h"

class CSupportReporter : public CBaseReporter {
public:
    bool Check() override { return true; }
    bool UploadOneFile(const ReportFile& file, const std::string& remoteName) override;
    bool Report(const std::vector<std::string>& uploadedFiles, const std::string& kind) override;

    // Stores the three texts (as UTF-8) for the ticket; always true.
    bool SetTicket(const std::wstring& title, const std::wstring& contents, const std::wstring& contact);

    // The ticket body as it is sent.
    std::string TicketBody() const;

private:
    std::string title_;
    std::string contents_;
    std::string contact_;
    std::vector<std::string> answers_;
};
