// Counted curl_global_init / curl_global_cleanup.
#include "net/curl_global.h"

#include <curl/curl.h>
#include <mutex>

namespace {
std::mutex g_lock;
int g_holders = 0;
} // namespace

CCurlGlobal::CCurlGlobal() {
    std::lock_guard<std::mutex> guard(g_lock);
    // Only the first holder initializes libcurl; the lock keeps two threads from both seeing a
    // count of zero.
    if (g_holders++ == 0) {
        curl_global_init(CURL_GLOBAL_DEFAULT);
    }
}

CCurlGlobal::~CCurlGlobal() {
    std::lock_guard<std::mutex> guard(g_lock);
    // Only the last holder to leave cleans libcurl up.
    if (--g_holders == 0) {
        curl_global_cleanup();
    }
}
