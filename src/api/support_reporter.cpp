// The support ticket sender.
#include "api/support_reporter.h"

#include "api/api_answer.h"
#include "common/json_doc.h"
#include "common/simple_log.h"
#include "platform/text_convert.h"

namespace {

constexpr std::int64_t kTicketFormId = 10310875932697LL;

} // namespace

bool CSupportReporter::SetTicket(const std::wstring& title, const std::wstring& contents, const std::wstring& contact) {
    title_ = WideToUtf8(title);
    contents_ = WideToUtf8(contents);
    contact_ = WideToUtf8(contact);
    Log(3, "[INFO] contact: %s", contact_.c_str());
    Log(3, "[INFO] content: %s", contents_.c_str());
    return true;
}

bool CSupportReporter::UploadOneFile(const ReportFile& file, const std::string& remoteName) {
    // Ticket uploads carry no identity headers; remoteName becomes the form part's file name.
    const std::string answer = ApiUpload("/v1/crm/ticket/file/upload", token_, nullptr, remoteName, file.bytes);
    // Only accepted uploads are kept, in upload order, and each kept answer later supplies one
    // attachment entry.
    if (AnswerCode(answer) != 0) {
        return false;
    }
    answers_.push_back(answer);
    return true;
}

std::string CSupportReporter::TicketBody() const {
    const std::string contactType = contact_.find('@') != std::string::npos ? "email" : "mobile";
    CJsonDoc body;
    body.Add("title", title_);
    body.Add("contents", contents_);
    body.Add("contact_type", contactType);
    body.Add(contactType, contact_);
    body.Add("product_id", static_cast<std::int64_t>(DecimalNumber(reportProductId_)));
    body.Add("product_version", reportProductVersion_);
    body.Add("ticket_form_id", kTicketFormId);
    body.AddEmptySubArray("attachment");
    for (const std::string& answer : answers_) {
        CJsonDoc data;
        // An answer without a "data" object adds no attachment; the array is still sent, and it is
        // empty when nothing was uploaded.
        if (AnswerObject(answer, "data", data)) {
            body["attachment"].Add(data);
        }
    }
    return body.ToString();
}

// Both arguments are unused; the attachments come from the answers UploadOneFile kept.
bool CSupportReporter::Report(const std::vector<std::string>&, const std::string&) {
    Log(3, "[INFO] report support.");
    const std::string answer = ApiPost("/v1/support/tickets", JsonHeaders(), TicketBody());
    const int code = AnswerCode(answer);
    if (code != 0) {
        Log(1, "[ERROR] report support failed! code=[%d].", code);
    }
    return code == 0;
}
