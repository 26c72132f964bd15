// Multipart upload through a fresh libcurl easy handle.
#include "net/curl_form_data_request.h"

#include <curl/curl.h>
#include <functional>

#include "common/simple_log.h"
#include "net/curl_request.h"
#include "net/curl_transfer_options.h"

namespace {

// Posts a one-part form whose part "file" fillPart gives its content.
std::string PostForm(const std::string& url, const std::vector<std::string>& headers,
                     const std::function<CURLcode(curl_mimepart*)>& fillPart, int& resultCode) {
    // Each call creates and releases its own easy handle, header list and form. A failed init
    // returns an empty body and leaves resultCode unset.
    CURL* easy = curl_easy_init();
    if (easy == nullptr) {
        Log(1, "[ERROR] curl form data request, curl init failed!");
        return {};
    }
    ApplyTransferPolicy(easy);
    curl_slist* list = nullptr;
    for (const std::string& line : headers) {
        list = curl_slist_append(list, line.c_str());
    }
    curl_mime* form = curl_mime_init(easy);
    curl_mimepart* part = curl_mime_addpart(form);
    curl_mime_name(part, "file");
    // A failure to fill the part is kept rather than returned at once, so the form, list and
    // handle are still freed below and the transfer is skipped.
    const CURLcode fileCode = fillPart(part);

    CappedText bodyText;
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MIMEPOST, form);
    CollectAnswer(easy, bodyText, nullptr);

    // A part error takes the place of the transfer: curl_easy_perform never runs, and that libcurl
    // code becomes resultCode.
    const int code = fileCode != CURLE_OK
                         ? static_cast<int>(fileCode)
                         : AnswerResult(curl_easy_perform(easy), bodyText, nullptr, "curl form data request");
    resultCode = code;
    if (code != CURLE_OK) {
        Log(1, "[ERROR] curl form data request, curl easy perform failed, code=[%d].", code);
    } else {
        long status = 0;
        // The HTTP status is read only after a successful transfer and is not judged, so any
        // status counts as success. Only a failed query replaces resultCode, while code, and so
        // the returned body, stay as they were.
        const CURLcode info = curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        if (info != CURLE_OK) {
            resultCode = static_cast<int>(info);
            Log(1, "[ERROR] curl form data request, curl easy getinfo failed, code=[%d].", static_cast<int>(info));
        }
    }
    // On every path past init, the form, header list and handle are freed here, whether the
    // transfer succeeded or failed.
    curl_mime_free(form);
    curl_slist_free_all(list);
    curl_easy_cleanup(easy);
    // On CURLE_FILESIZE_EXCEEDED, whatever part of the body was collected is dropped and an empty
    // string is returned.
    if (code == CURLE_FILESIZE_EXCEEDED) {
        return {};
    }
    RemoveAll(bodyText.text, "\r\n");
    return bodyText.text;
}

} // namespace

std::string CurlFormDataRequest(const std::string& url, const std::vector<std::string>& headers,
                                const std::string& filePath, int& resultCode) {
    // curl_mime_filedata reads the file only during the transfer, so the size and contents sent
    // are those at that moment.
    return PostForm(
        url, headers, [&filePath](curl_mimepart* part) { return curl_mime_filedata(part, filePath.c_str()); },
        resultCode);
}

std::string CurlFormDataRequest(const std::string& url, const std::vector<std::string>& headers,
                                const std::string& fileName, const std::string& bytes, int& resultCode) {
    return PostForm(
        url, headers,
        [&](curl_mimepart* part) {
            // curl_mime_data copies the bytes; the part then reads from its own copy.
            // The part looks as a file part does: its name and the generic type.
            CURLcode code = curl_mime_data(part, bytes.data(), bytes.size());
            // Each step runs only if the one before it succeeded; the first failing code is what
            // PostForm receives as fileCode.
            if (code == CURLE_OK) {
                code = curl_mime_filename(part, fileName.c_str());
            }
            return code == CURLE_OK ? curl_mime_type(part, "application/octet-stream") : code;
        },
        resultCode);
}
