// Retention query and apply against the primary API host.
#include "api/retention_client.h"

#include <climits>
#include <cwchar>

#include "api/api_answer.h"
#include "api/maker_api.h"
#include "common/client_identity.h"
#include "common/json_doc.h"
#include "common/simple_log.h"
#include "config/maker_addresses.h"
#include "net/curl_request.h"
#include "platform/text_convert.h"

namespace {

constexpr char kRecoveryPath[] = "/v1/product/downloader/recovery";

} // namespace

std::string RetentionClient::RequestRetentionToken() {
    std::vector<std::string> headers = {"Content-Type: application/json"};
    // The identity headers come from the fields QueryRetention stored, so a token requested before
    // any query carries product id 0 and an empty serial.
    BuildRetentionHeaders(headers);
    int code = 0;
    // The primary base is used only, with no fallback, and the curl status is not read.
    const std::string answer = CurlRequest(Post, Utf8ToWide(GetMakerAddresses().apiPrimary + kTokenPath), headers, true,
                                           false, kTokenBody, code);
    if (AnswerCode(answer) != 0) {
        return {};
    }
    return AnswerObjectText(answer, "data", "access_token");
}

void RetentionClient::BuildRetentionHeaders(std::vector<std::string>& headers) {
    std::lock_guard<std::mutex> guard(lock_);
    // The default is written back into the field, so later header sets and calls see it as well.
    if (productVersion_.empty()) {
        productVersion_ = kDefaultProductVersion;
    }
    Log(3, "[INFO] x-lang=[%s]", language_.c_str());
    headers.push_back(HeaderLine("X-Client-Sn", clientSerial_));
    headers.push_back("X-Client-Type: 1");
    headers.push_back(HeaderLine("X-App-Key", kMakerAppKey));
    // A plain integer cannot hold control characters, so it skips HeaderLine.
    headers.push_back("X-Prod-Id: " + std::to_string(productId_));
    headers.push_back(HeaderLine("X-Lang", language_));
    headers.push_back(HeaderLine("X-Prod-Ver", productVersion_));
}

bool RetentionClient::QueryRetention(int productId, const std::string& productVersion, const std::string& clientSerial,
                                     const std::string& version) {
    {
        // These are stored before the token request because RequestRetentionToken and
        // BuildRetentionHeaders read these fields.
        std::lock_guard<std::mutex> guard(lock_);
        productId_ = productId;
        productVersion_ = productVersion;
        clientSerial_ = clientSerial;
        version_ = version;
    }
    // The version text is appended to the query as given.
    const std::string url = GetMakerAddresses().apiPrimary + kRecoveryPath + "?version=" + version;
    const std::string token = RequestRetentionToken();
    std::vector<std::string> headers = {HeaderLine("Authorization", "Bearer " + token)};
    BuildRetentionHeaders(headers);
    Log(3, "[INFO] query redeem request = %s", url.c_str());
    int curlCode = 0;
    const std::string answer = CurlRequest(Get, Utf8ToWide(url), headers, true, false, std::string(), curlCode);
    Log(3, "[INFO] query redeem response = %s", answer.c_str());

    const int code = AnswerCode(answer);
    // A failed query returns before the offer fields are touched, so the previous offer stays.
    if (code != 0) {
        Log(1, "[ERROR] query retention strategy failed! err=[%d].", code);
        return false;
    }
    CJsonDoc data;
    // Without a "data" object the answer still counts as success and the offer stays as it was.
    if (AnswerObject(answer, "data", data)) {
        std::int64_t id = 0;
        std::int32_t type = 0;
        data.Get("id", id);
        data.Get("type", type);
        std::string title;
        std::string content;
        // "tips" may be absent, null or of another kind: only an object's texts are read.
        CJsonDoc tips;
        if (data.Get("tips", tips)) {
            tips.Get("title", title);
            tips.Get("content", content);
        }
        // All four offer values are replaced under one lock, so a reader never sees an id from one
        // answer with the texts of another.
        std::lock_guard<std::mutex> guard(lock_);
        offerId_ = id;
        offerType_ = type;
        title_ = title;
        content_ = content;
    }
    return true;
}

int RetentionClient::ApplyRetention(const std::string& email) {
    // The offer id is the one from the last successful query that carried data; before that it is
    // 0.
    const std::string url = GetMakerAddresses().apiPrimary + kRecoveryPath + "/" + std::to_string(OfferId()) + "/apply";
    const std::string token = RequestRetentionToken();
    std::vector<std::string> headers = {HeaderLine("Authorization", "Bearer " + token),
                                        "Content-Type: application/json"};
    BuildRetentionHeaders(headers);
    CJsonDoc body;
    // The body is {"email": address}, with the address exactly as the caller passed it.
    body.Add("email", email);
    int curlCode = 0;
    const std::string answer = CurlRequest(Post, Utf8ToWide(url), headers, true, false, body.ToString(), curlCode);
    const int code = AnswerCode(answer);
    if (code != 0) {
        const std::string message = AnswerText(answer, "msg");
        Log(1, "[ERROR] apply auth failed! err=[%d][%s].", code, message.c_str());
    } else {
        Log(3, "[INFO] apply auth success.");
    }
    // The raw code is returned; recording it with SetApplyResult is left to the caller.
    return code;
}

void RetentionClient::SetApplyResult(int code) {
    std::lock_guard<std::mutex> guard(lock_);
    applyResult_ = code;
}

int RetentionClient::ApplyResult() const {
    std::lock_guard<std::mutex> guard(lock_);
    return applyResult_;
}

int RetentionClient::OfferType() const {
    std::lock_guard<std::mutex> guard(lock_);
    return offerType_;
}

std::int64_t RetentionClient::OfferId() const {
    std::lock_guard<std::mutex> guard(lock_);
    return offerId_;
}

std::string RetentionClient::Title() const {
    std::lock_guard<std::mutex> guard(lock_);
    return title_;
}

std::string RetentionClient::Content() const {
    std::lock_guard<std::mutex> guard(lock_);
    return content_;
}

bool QueryRedeem(RetentionClient& client, const std::wstring& productId, const std::wstring& productBrand,
                 const std::wstring& serverVersion, const std::wstring& ownVersion) {
    // The serial is the brand's client sign from GetOrCreateClientSign, converted to UTF-8.
    const std::string clientSerial = WideToUtf8(GetOrCreateClientSign(productBrand));
    const long long id = std::wcstoll(productId.c_str(), nullptr, 10);
    // The value is clamped into int, so "99999999999" gives INT_MAX; wcstoll stops at the first
    // non-digit, so "12ab" gives 12 and a text without leading digits gives 0.
    const int number = id > INT_MAX ? INT_MAX : id < INT_MIN ? INT_MIN : static_cast<int>(id);
    return client.QueryRetention(number, WideToUtf8(serverVersion), clientSerial, WideToUtf8(ownVersion));
}
