// Shared libcurl options of the request helpers.
#include "net/curl_transfer_options.h"

#include <curl/curl.h>

#include "common/simple_log.h"
#include "platform/tls_trust.h"

// Host verification level 2 makes the certificate's name have to match the host. CAINFO is set
// only when TrustedCaBundle gives a non-empty path; otherwise libcurl keeps its default trust
// store.
void ApplyTransferPolicy(CURL* easy) {
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    const std::string bundle = TrustedCaBundle();
    if (!bundle.empty()) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, bundle.c_str());
    }
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_IPRESOLVE, static_cast<long>(CURL_IPRESOLVE_V4));
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, 5L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT, 10L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
}

// Returns the full size * count, so libcurl never sees a short write from here and nothing is
// capped.
std::size_t AppendToString(char* data, std::size_t size, std::size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

std::size_t AppendCapped(char* data, std::size_t size, std::size_t count, void* target) {
    auto* capped = static_cast<CappedText*>(target);
    const std::size_t bytes = size * count;
    // The check comes before any append, so an over-limit block is dropped whole, not cut short.
    // Example: limit 4194304, 4194000 bytes kept, 500 arrive: 4194500 is over the limit, so
    // overflowed is set and 0 returned. libcurl then aborts the transfer.
    if (capped->text.size() + bytes > capped->limit) {
        capped->overflowed = true;
        return 0;
    }
    capped->text.append(data, bytes);
    return bytes;
}

void CollectAnswer(CURL* easy, CappedText& body, CappedText* headers, bool readsBody) {
    if (readsBody) {
        // A Content-Length above the limit fails the transfer before any body byte arrives. A HEAD
        // skips this because it announces a size it never sends.
        curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(body.limit));
    }
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &AppendCapped);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    // With no header collector, no header callback is set.
    if (headers != nullptr) {
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &AppendCapped);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, headers);
    }
}

int AnswerResult(int curlCode, const CappedText& body, const CappedText* headers, const char* who) {
    const bool overflowed = body.overflowed || (headers != nullptr && headers->overflowed);
    // A mid-transfer overflow comes back from curl as a write error. It is mapped here to the same
    // code as an announced length refused up front, so callers test one code. The log line names
    // body.limit even when it was the header collector that overflowed.
    if (overflowed || curlCode == CURLE_FILESIZE_EXCEEDED) {
        Log(1, "[ERROR] %s, the answer is longer than %zu bytes and was dropped.", who, body.limit);
        return CURLE_FILESIZE_EXCEEDED;
    }
    return curlCode;
}
