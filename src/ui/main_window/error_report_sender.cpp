// The error report of the failure page.
#include "ui/main_window/error_report_sender.h"

#include <chrono>

#include "analytics/events/event_names.h"
#include "analytics/events/event_reporter.h"
#include "analytics/track/track_report.h"
#include "api/support_reporter.h"
#include "common/simple_log.h"
#include "install/zel_mgr.h"
#include "ui/main_window/main_window_view.h"
#include "ui/toolkit/control.h"

namespace ev = zel_events;

// Missing collaborators are filled in here. Callers may pass only the view and still get a working
// sender.
CErrorReportSender::CErrorReportSender(IMainWindowView& view, Send send, std::function<std::int64_t()> clockMs)
    : view_(view), send_(std::move(send)), clockMs_(std::move(clockMs)) {
    if (!send_) {
        // An empty sender falls back to the static CSupportReporter path.
        send_ = &CErrorReportSender::SendWithSupportReporter;
    }
    if (!clockMs_) {
        clockMs_ = [] {
            // A steady clock measures only the send's duration, so changes to the wall clock
            // cannot stretch or shrink it.
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
        };
    }
}

bool CErrorReportSender::SendWithSupportReporter(const SupportTicket& ticket, const std::wstring& contact) {
    // Each call builds a fresh reporter. Product id and version go on before the ticket text, and
    // the result is whatever SendLogs returns for the installer log.
    CSupportReporter reporter;
    reporter.SetReportProductId(ticket.productId);
    reporter.SetReportProductVersion(ticket.productVersion);
    reporter.SetTicket(ticket.title, ticket.contents, contact);
    return reporter.SendLogs(ticket.installerLog);
}

void CErrorReportSender::SendErrorReport() {
    Log(3, "[INFO] on send report");
    GetEventReporter().ReportClick(ev::kPopErrorInstallation, ev::kButtonSendErrorReport);
    // The report fields are filled before the ticket is composed from the track report.
    view_.Manager().FillReportFields();
    CControl* contactEdit = view_.Find(L"edit_contact");
    CControl* remarkEdit = view_.Find(L"edit_remark");
    // An absent contact or remark edit gives an empty string rather than stopping the report.
    const std::wstring contact = contactEdit ? contactEdit->GetText() : std::wstring();
    const std::wstring remark = remarkEdit ? remarkEdit->GetText() : std::wstring();
    const SupportTicket ticket = ComposeSupportTicket(GetTrackReport(), remark);

    // The window is hidden first because the send runs synchronously on this thread.
    view_.HideWindow();
    const std::int64_t start = clockMs_();
    const bool sent = send_(ticket, contact);
    // Integer division truncates. 10999 ms gives 10 and the user is still confirmed; 11000 ms
    // gives 11 and only a warning is logged.
    const std::int64_t seconds = (clockMs_() - start) / 1000;
    if (sent) {
        GetEventReporter().ReportPop(ev::kPopErrorSentLog);
        if (seconds > kConfirmLimitSeconds) {
            Log(2, "[WARN] report error log, takes more than 10 seconds.");
        } else {
            view_.ShowMessageBox(kBoxInformation, L"", view_.Text(L"reported_tip"), view_.Text(L"ok"), L"", true);
        }
    } else {
        Log(1, "[ERROR] report error log failed!");
    }
    // Close type 10 and the exit follow whether the send succeeded or not.
    SetReportField("closetype", 10);
    view_.PostExit();
}
