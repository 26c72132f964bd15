// The failure page's support ticket.
#include "api/support_ticket.h"

#include "analytics/track/track_report.h"
#include "api/support_reporter.h"
#include "platform/text_convert.h"

SupportTicket ComposeSupportTicket(const TrackReport& report, const std::wstring& description) {
    SupportTicket ticket;
    ticket.productId = report.GetField("product_id");
    // The field names are read as spelled; when "prodcutver" is empty, the version from
    // "xmlprodcutver" is used instead.
    ticket.productVersion = report.GetField("prodcutver");
    if (ticket.productVersion.empty()) {
        ticket.productVersion = report.GetField("xmlprodcutver");
    }
    const std::wstring downCode = Utf8ToWide(report.GetField("downcode"));
    const std::string installCode = report.GetField("installcode");
    // The installer log path is taken only when an install code other than "0" was recorded;
    // otherwise installerLog stays empty.
    if (!installCode.empty() && installCode != "0") {
        ticket.installerLog = report.GetInstallerLogPath();
    }
    ticket.title = L"ZEL Install Failed";
    // For example, download code 5 and install code 3 give "download error_code=[ 5 ];install
    // error_code=[ 3 ]." followed by two line breaks, the user's description and two more line
    // breaks.
    ticket.contents = L"download error_code=[ " + downCode + L" ];" + L"install  error_code=[ " +
                      Utf8ToWide(installCode) + L" ].\r\n\r\n" + description + L"\r\n\r\n";
    return ticket;
}

bool SendSupportTicket(const std::wstring& contact, const std::wstring& description) {
    const SupportTicket ticket = ComposeSupportTicket(GetTrackReport(), description);
    CSupportReporter reporter;
    reporter.SetReportProductId(ticket.productId);
    reporter.SetReportProductVersion(ticket.productVersion);
    reporter.SetTicket(ticket.title, ticket.contents, contact);
    // The ticket's installer log path, empty or not, is handed to SendLogs.
    return reporter.SendLogs(ticket.installerLog);
}
