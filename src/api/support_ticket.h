// The support ticket that the failure page sends when the user asks for help:
// its title and text from the run's track report fields, and the send.
#pragma once

#include <string>

class TrackReport;

struct SupportTicket {
    std::wstring title;         // "ZEL Install Failed"
    std::wstring contents;      // the error codes, then the user's description
    std::string productId;      // report field "product_id"
    std::string productVersion; // "prodcutver", or "xmlprodcutver" when that is empty
    std::wstring installerLog;  // the installer log path when "installcode" is set and not "0"
};

// Composes the ticket from the report's fields (the caller fills them first:
// the install manager's FillReportFields) and the description the user typed.
SupportTicket ComposeSupportTicket(const TrackReport& report, const std::wstring& description);

// Composes the ticket from the process's track report and sends it with the
// log files (CSupportReporter). True when the ticket was accepted. Blocks for
// the whole exchange.
bool SendSupportTicket(const std::wstring& contact, const std::wstring& description);
