// The size probe: HEAD, then a GET stopped at its first body byte.
#include "download/remote_size_probe.h"

#include <chrono>
#include <curl/curl.h>
#include <thread>

#include "common/simple_log.h"
#include "download/range_connection.h"
#include "net/curl_transfer_options.h"

namespace ns_ZOR {

namespace {

// This is the total number of attempts; the same easy handle and its options are reused for each.
constexpr int kProbeTries = 10;
// Attempts 1 to 6 are HEAD requests, and attempts 7 to 10 are GETs.
constexpr int kProbeHeadTries = 6;
constexpr long kMaxRedirects = 30;

// What the size probe's transfer callbacks share.
struct ProbeState {
    // A null pointer means the probe cannot be cancelled.
    const std::atomic<bool>* cancel = nullptr;
    bool sawBody = false;
};

// Only the headers of the GET matter: the transfer stops at the first body byte.
std::size_t StopAtBody(char*, std::size_t size, std::size_t count, void* state) {
    if (size * count > 0) {
        static_cast<ProbeState*>(state)->sawBody = true;
    }
    // Returning fewer bytes than were offered makes curl abort the transfer with
    // CURLE_WRITE_ERROR. sawBody records that the abort came from a real body byte.
    return 0;
}

int ProbeProgress(void* state, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const std::atomic<bool>* cancel = static_cast<ProbeState*>(state)->cancel;
    // A nonzero return makes curl abort the running transfer.
    return cancel != nullptr && cancel->load() ? 1 : 0;
}

} // namespace

std::int64_t ProbeRemoteFileSize(const std::string& url, const std::string& address, const std::atomic<bool>* cancel,
                                 int& lastCurlCode) {
    lastCurlCode = 0;
    CURL* easy = curl_easy_init();
    if (easy == nullptr) {
        Log(1, "[ERROR] multi, curl_easy_init failed!");
        // A result of 0 is the same as an unknown size, and lastCurlCode stays 0.
        return 0;
    }
    ProbeState state;
    state.cancel = cancel;
    curl_slist* resolve = nullptr;
    for (const std::string& entry : ResolveEntries(url, address)) {
        curl_slist* grown = curl_slist_append(resolve, entry.c_str());
        // When curl_slist_append fails it returns null and leaves the old list untouched, so the
        // entries appended so far are kept.
        resolve = grown != nullptr ? grown : resolve;
    }
    // A short exchange: verified TLS, http and https only, 5 s to connect, 10 s in all.
    ApplyTransferPolicy(easy);
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &StopAtBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &state);
    // curl calls the transfer-info callback only while NOPROGRESS is 0, so without this line
    // cancel would not be checked during a transfer.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &ProbeProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &state);
    if (resolve != nullptr) {
        curl_easy_setopt(easy, CURLOPT_RESOLVE, resolve);
    }
    std::int64_t size = 0;
    for (int attempt = 1; attempt <= kProbeTries; ++attempt) {
        if (cancel != nullptr && cancel->load()) {
            break;
        }
        state.sawBody = false;
        CURLcode code = curl_easy_perform(easy);
        // A write error without a body byte is a real failure and is still reported.
        if (code == CURLE_WRITE_ERROR && state.sawBody) {
            code = CURLE_OK; // the GET was stopped at its body on purpose
        }
        if (code != CURLE_OK) {
            Log(1, "[ERROR] multi, curl_easy_perform failed! error=[%d][%s].", static_cast<int>(code),
                curl_easy_strerror(code));
            lastCurlCode = static_cast<int>(code);
        } else {
            lastCurlCode = 0;
            long status = 0;
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
            curl_off_t length = -1;
            // The length is -1 when the server sent none. That value is not above 0, so another
            // attempt follows.
            const CURLcode info = curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            if (info != CURLE_OK) {
                Log(1, "[ERROR] multi, curl_easy_getinfo failed! error=[%d][%s].", static_cast<int>(info),
                    curl_easy_strerror(info));
            } else if (status < 200 || status > 299) {
                // An error page's length is not the package's.
                Log(2, "[WARN] multi, size probe answered http code=[%d].", static_cast<int>(status));
                // A non-2xx answer on a later attempt overwrites a value kept from an earlier one.
                size = 0;
            } else {
                size = length;
            }
            if (size > 0) {
                break;
            }
        }
        // After the sixth attempt the handle changes to GET. HTTPGET does not clear NOBODY by
        // itself, so NOBODY is turned off first.
        if (attempt == kProbeHeadTries) {
            curl_easy_setopt(easy, CURLOPT_NOBODY, 0L);
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        }
        // The pause between attempts is half a millisecond.
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    // The resolve list is freed only after cleanup, because the handle uses it until then.
    curl_easy_cleanup(easy);
    curl_slist_free_all(resolve);
    return size;
}

} // namespace ns_ZOR
