// The log report sender.
#include "api/log_reporter.h"

#include "api/api_answer.h"
#include "common/json_doc.h"
#include "common/simple_log.h"

// Only accepted answers are kept, in upload order, because ReportBody later takes their "data"
// objects as the list of files.
bool CLogReporter::UploadOneFile(const ReportFile& file, const std::string& remoteName) {
    const ApiIdentity identity = UploadIdentity();
    const std::string answer =
        ApiUpload("/v1/product/downloader/upload-log-file", token_, &identity, remoteName, file.bytes);
    if (AnswerCode(answer) != 0) {
        Log(1, "[ERROR] upload log, result=[%s]", answer.c_str());
        return false;
    }
    answers_.push_back(answer);
    return true;
}

std::string CLogReporter::WhitelistBody() const {
    CJsonDoc body;
    body.Add("client_sign", clientSerial_);
    // pid is the decimal value of productId_, which is the installer's own product id, not the
    // report product id.
    body.Add("pid", static_cast<std::int64_t>(DecimalNumber(productId_)));
    body.Add("version", OwnVersionUtf8());
    return body.ToString();
}

std::string CLogReporter::ReportBody() const {
    CJsonDoc body;
    body.Add("client_sign", clientSerial_);
    body.Add("pid", static_cast<std::int64_t>(DecimalNumber(productId_)));
    body.Add("version", OwnVersionUtf8());
    body.Add("type", 2);
    if (!remark_.empty()) {
        body.Add("remark", remark_);
    }
    // The "files" array is always present, even empty. An upload answer without an object "data"
    // member is left out.
    body.AddEmptySubArray("files");
    for (const std::string& answer : answers_) {
        CJsonDoc data;
        if (AnswerObject(answer, "data", data)) {
            body["files"].Add(data);
        }
    }
    return body.ToString();
}

// Both parameters are ignored: the files come from answers_. A whitelist failure is only logged,
// and the result depends solely on the report's code.
bool CLogReporter::Report(const std::vector<std::string>&, const std::string&) {
    const std::string whitelist = ApiPost("/v1/product/logs/whitelist", JsonHeaders(), WhitelistBody());
    const int whitelistCode = AnswerCode(whitelist);
    if (whitelistCode != 0) {
        Log(1, "[ERROR] add white list failed! code=[%d].", whitelistCode);
    }
    const std::string answer = ApiPost("/v1/product/logs/report", JsonHeaders(), ReportBody());
    const int code = AnswerCode(answer);
    if (code != 0) {
        Log(1, "[ERROR] log_reports failed! result=[%s]", answer.c_str());
    }
    return code == 0;
}
