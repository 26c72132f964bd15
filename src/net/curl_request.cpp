// GET / HEAD / POST through a fresh libcurl easy handle.
#include "net/curl_request.h"

#include <curl/curl.h>

#include "common/simple_log.h"
#include "net/curl_transfer_options.h"
#include "platform/text_convert.h"

// Rebuilds text without any occurrence of separator, writes the result back into text and also
// returns a copy. An empty separator leaves text unchanged. For example, "a\r\n\r\nb" becomes
// "ab".
std::string RemoveAll(std::string& text, const std::string& separator) {
    if (separator.empty()) {
        return text;
    }
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    // Each search resumes after the previous match, so matches never overlap: in "aaa" with
    // separator "aa", only the first two characters are removed, leaving "a".
    for (std::size_t pos = text.find(separator); pos != std::string::npos; pos = text.find(separator, start)) {
        out.append(text, start, pos - start);
        start = pos + separator.size();
    }
    out.append(text, start, std::string::npos);
    text = out;
    return text;
}

// type is compared only against Head and Post; any other value sends a plain GET.
std::string CurlRequest(int type, const std::wstring& url, const std::vector<std::string>& headers, bool forceHttp10,
                        bool captureHeaders, const std::string& body, int& resultCode) {
    CURL* easy = curl_easy_init();
    if (easy == nullptr) {
        Log(1, "[ERROR] curl request, curl init failed!");
        return {};
    }
    ApplyTransferPolicy(easy);
    curl_slist* list = nullptr;
    for (const std::string& line : headers) {
        list = curl_slist_append(list, line.c_str());
    }
    if (forceHttp10) {
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    }
    CappedText headerText;
    CappedText bodyText;
    CollectAnswer(easy, bodyText, captureHeaders ? &headerText : nullptr, type != Head);
    if (type == Head) {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (type == Post) {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        // libcurl reads body in place, which works because body is held by reference for the whole
        // call. The explicit size lets bodies hold zero bytes and sends an empty body as length 0.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    }
    const std::string narrowUrl = WideToUtf8(url);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(easy, CURLOPT_URL, narrowUrl.c_str());
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);

    const int code = AnswerResult(curl_easy_perform(easy), bodyText, &headerText, "curl request");
    resultCode = code;
    if (code != CURLE_OK) {
        Log(1, "[ERROR] curl request, curl easy perform failed, code=[%d].", code);
    } else {
        // As in the form upload, the HTTP status itself is not judged; only a failure of the query
        // replaces resultCode.
        long status = 0;
        const CURLcode info = curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        if (info != CURLE_OK) {
            resultCode = static_cast<int>(info);
            Log(1, "[ERROR] curl request, curl easy getinfo failed, code=[%d].", static_cast<int>(info));
        }
    }
    curl_slist_free_all(list);
    curl_easy_cleanup(easy);
    if (code == CURLE_FILESIZE_EXCEEDED) {
        return {};
    }
    RemoveAll(bodyText.text, "\r\n");
    // Captured header text comes first, ahead of the body. Only the body has its "\r\n" pairs
    // removed, so the header lines keep their breaks.
    return headerText.text + bodyText.text;
}
