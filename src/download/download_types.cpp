// The texts of the download result codes and of libcurl's error codes.
#include "download/download_types.h"

#include <curl/curl.h>

namespace ns_ZOR {

namespace {

constexpr char kUnknownError[] = "Unknown error";
// GetCurlErrorText hands only codes 1..92 to curl_easy_strerror; no other code ever reaches
// libcurl.
constexpr int kLastCurlCode = 92;

// Indexed by result code; code 27 has no text of its own.
constexpr const char* kResultTexts[] = {
    "",
    "Already downloaded",
    "Connection failed",
    "Receive failed",
    "Send failed",
    "Get site information failed",
    "Download task allocation failed",
    "Buffer error",
    "Parameter error",
    "File operation failed",
    "Insufficient disk space",
    "MD5 verification failed",
    "File size error",
    "User canceled",
    "Download failed",
    "Unknown error",
    "End event error",
    "Save path error",
    "PID error",
    "URL error",
    "URL parsing error",
    "Thread creation error",
    "Timeout",
    "SSL verification failed",
    "DNS resolve failed",
    "Too many redirects",
    "Server closed connection",
};

} // namespace

std::string GetDownloadErrorText(int code) {
    // The bound is the table's length, 27 entries for codes 0..26, so 27, any larger code and
    // every negative code give the unknown text.
    if (code < 0 || code >= static_cast<int>(sizeof(kResultTexts) / sizeof(kResultTexts[0]))) {
        return kUnknownError;
    }
    return kResultTexts[code];
}

std::string GetCurlErrorText(int code) {
    // Zero means no error and yields an empty text, not libcurl's own message for CURLE_OK.
    if (code == 0) {
        return {};
    }
    if (code < 1 || code > kLastCurlCode) {
        return kUnknownError;
    }
    // Only reached for 1..92, so the cast always yields a CURLcode inside that range.
    return curl_easy_strerror(static_cast<CURLcode>(code));
}

} // namespace ns_ZOR
