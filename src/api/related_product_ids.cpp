// The related product ids query and its process-wide cache.
#include "api/related_product_ids.h"

#include <climits>

#include "api/maker_api.h"
#include "common/simple_log.h"
#include "config/maker_addresses.h"
#include "net/curl_request.h"
#include "platform/text_convert.h"

namespace {

// The number a token of digits stands for; -1 when it is not one or passes the int range.
long long TokenNumber(const std::string& token) {
    // More than 10 characters is refused before the loop, so value cannot overflow long long; a
    // 10-digit token such as "9999999999" still reaches the INT_MAX check.
    if (token.empty() || token.size() > 10) {
        return -1;
    }
    long long value = 0;
    for (const char c : token) {
        if (c < '0' || c > '9') {
            return -1;
        }
        value = value * 10 + (c - '0');
    }
    return value > INT_MAX ? -1 : value;
}

} // namespace

bool CRelatedProductIds::ParseAnswer(const std::string& answer, int productId, std::vector<int>& ids) {
    ids.clear();
    // Only the literal text "code":0 with no space is accepted; an answer written as "code": 0
    // counts as an error here.
    if (answer.find("\"code\":0") == std::string::npos) {
        Log(2, "[WARN] GetRelationProductIds, api error, product_id=[%d], response=[%s]", productId, answer.c_str());
        return false;
    }
    const std::string opening = "\"data\":[";
    const std::size_t start = answer.find(opening);
    if (start == std::string::npos) {
        return false;
    }
    const std::size_t first = start + opening.size();
    // The list ends at the first ']' after the opening.
    const std::size_t end = answer.find(']', first);
    if (end == std::string::npos) {
        return false;
    }
    const std::string list = answer.substr(first, end - first);
    std::size_t pos = 0;
    // For example, the list "12, 7,abc,0" gives the tokens 12, 7, abc and 0; abc and 0 are passed
    // over, so ids ends as {12, 7}.
    while (pos < list.size()) {
        if (list[pos] == ' ' || list[pos] == ',' || list[pos] == '\t' || list[pos] == '\r' || list[pos] == '\n') {
            ++pos;
            continue;
        }
        std::size_t next = pos;
        while (next < list.size() && list[next] != ' ' && list[next] != ',' && list[next] != '\t' &&
               list[next] != '\r' && list[next] != '\n') {
            ++next;
        }
        const long long value = TokenNumber(list.substr(pos, next - pos));
        // Zero and the -1 of a rejected token both fail this test.
        if (value > 0) {
            ids.push_back(static_cast<int>(value));
        }
        pos = next;
    }
    return true;
}

std::vector<int> CRelatedProductIds::Get(int productId, const std::string& clientSerial) {
    {
        // The lock covers only the lookup and not the network requests, so two calls for a new id
        // at once may both ask the server.
        std::lock_guard<std::mutex> guard(lock_);
        const auto found = cache_.find(productId);
        if (found != cache_.end()) {
            Log(3, "[INFO] GetRelationProductIds, use cache, product_id=[%d], relation_count=[%d]", productId,
                static_cast<int>(found->second.size()));
            return found->second;
        }
    }
    // The fallback base is always used, and there is no switch to another host.
    const std::string url =
        GetMakerAddresses().apiFallback + "/v5/product/get-relation-pid/" + std::to_string(productId);
    Log(3, "[INFO] GetRelationProductIds, url=[%s]", url.c_str());
    // The product id doubles as the token's product id, sent with the fixed version "1.1.1".
    const std::string token = RequestReporterToken(std::to_string(productId), clientSerial, "1.1.1");
    int curlCode = 0;
    const std::string answer =
        CurlRequest(RequestType::Get, Utf8ToWide(url), {HeaderLine("Authorization", "Bearer " + token)}, true, false,
                    std::string(), curlCode);
    Log(3, "[INFO] GetRelationProductIds, response=[%s]", answer.c_str());
    std::vector<int> ids;
    if (!ParseAnswer(answer, productId, ids)) {
        return {};
    }
    Log(3, "[INFO] GetRelationProductIds, success, product_id=[%d], relation_count=[%d]", productId,
        static_cast<int>(ids.size()));
    // An empty list is not stored, so a product with no related ids is asked for again on every
    // call.
    if (!ids.empty()) {
        std::lock_guard<std::mutex> guard(lock_);
        // emplace keeps an entry already stored by a concurrent call for the same id.
        cache_.emplace(productId, ids);
        Log(3, "[INFO] GetRelationProductIds, cache saved, product_id=[%d]", productId);
    }
    return ids;
}

std::vector<int> GetRelationProductIds(int productId, const std::string& clientSerial) {
    // This function-local static is created on the first call and shared by every caller for the
    // rest of the process.
    static CRelatedProductIds cache;
    return cache.Get(productId, clientSerial);
}
