// The failure page's error report: the support ticket with the user's contact
// and description, sent with the log files while the window is hidden, then
// the end of the program.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "api/support_ticket.h"

class IMainWindowView;

class CErrorReportSender {
public:
    // A ticket that takes longer than this is not confirmed to the user.
    static constexpr std::int64_t kConfirmLimitSeconds = 10;

    // Sends the ticket; true when it was accepted.
    using Send = std::function<bool(const SupportTicket& ticket, const std::wstring& contact)>;

    // send empty: CSupportReporter; clockMs empty: a steady clock.
    CErrorReportSender(IMainWindowView& view, Send send = {}, std::function<std::int64_t()> clockMs = {});

    // On the window's thread: the report fields, the ticket from edit_contact and
    // edit_remark, the window hidden, the ticket sent (confirmed with
    // "reported_tip" when it took at most ten seconds), close type 10, exit.
    void SendErrorReport();

    // The default sender: CSupportReporter with the ticket's product and log.
    static bool SendWithSupportReporter(const SupportTicket& ticket, const std::wstring& contact);

private:
    IMainWindowView& view_;
    Send send_;
    std::function<std::int64_t()> clockMs_;
};
