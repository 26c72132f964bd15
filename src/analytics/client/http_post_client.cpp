// A batch POST on libcurl's easy interface.
#include "analytics/client/http_post_client.h"

#include <curl/curl.h>
#include <memory>

#include "net/curl_transfer_options.h"

namespace qm_analytics {

namespace {

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

// Keeps the first kMaxAnswerBytes of the answer and accepts (discards) the
// rest, so that a long answer to an accepted batch still counts as accepted.
std::size_t KeepAnswerStart(char* data, std::size_t size, std::size_t count, void* target) {
    auto* body = static_cast<std::string*>(target);
    const std::size_t bytes = size * count;
    if (body->size() < HttpPostClient::kMaxAnswerBytes) {
        body->append(data, std::min(bytes, HttpPostClient::kMaxAnswerBytes - body->size()));
    }
    return bytes;
}

} // namespace

HttpAnswer HttpPostClient::Post(const std::string& url, const std::string& body) const {
    HttpAnswer answer;
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) {
        answer.body = "Couldn't initialize curl handle";
        return answer;
    }
    CURL* handle = easy.get();
    // The shared policy keeps TLS verification on and trusts the configured CA
    // bundle; the settings after it are this client's own.
    ApplyTransferPolicy(handle);
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(handle, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, kTimeoutSeconds);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kTimeoutSeconds);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &KeepAnswerStart);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &answer.body);
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error);

    const CURLcode code = curl_easy_perform(handle);
    if (code != CURLE_OK) {
        answer.status = -1;
        answer.body = error[0] != '\0' ? error : curl_easy_strerror(code);
        return answer;
    }
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    answer.status = status;
    return answer;
}

} // namespace qm_analytics
