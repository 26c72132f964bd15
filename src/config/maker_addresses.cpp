// Maker server addresses from the build options and the environment.
#include "config/maker_addresses.h"

#include <sstream>

#include "platform/environment_setting.h"

#ifndef ZEL_ANALYTICS_URLS
// When the build defines no built-in lists they are empty, and only the environment can supply
// addresses.
#define ZEL_ANALYTICS_URLS ""
#endif
#ifndef ZEL_API_BASES
#define ZEL_API_BASES ""
#endif
#ifndef ZEL_WEBTRACK_URL
#define ZEL_WEBTRACK_URL ""
#endif

namespace {

// Strips every trailing slash, so "a//" becomes "a". A word made only of slashes becomes empty and
// is dropped by Addresses.
std::string WithoutTrailingSlashes(std::string base) {
    while (!base.empty() && base.back() == '/') {
        base.pop_back();
    }
    return base;
}

// The blank-separated addresses of the variable, or of the built-in value when
// the variable is unset or holds nothing.
std::vector<std::string> Addresses(const char* name, const char* builtIn) {
    std::string text;
    std::vector<std::string> list;
    // The variable is tried first, then the built-in text, and the first source yielding at least
    // one word wins. A variable holding only blanks or slashes therefore falls back to the
    // built-in list.
    for (const std::string& source : {GetEnvironmentSetting(name, text) ? text : std::string(), std::string(builtIn)}) {
        std::istringstream words(source);
        std::string word;
        while (words >> word) {
            word = WithoutTrailingSlashes(word);
            if (!word.empty()) {
                list.push_back(word);
            }
        }
        if (!list.empty()) {
            break;
        }
    }
    return list;
}

void TakePair(const char* name, const char* builtIn, std::string& primary, std::string& fallback) {
    const std::vector<std::string> list = Addresses(name, builtIn);
    if (!list.empty()) {
        primary = list[0];
        // One address serves as both primary and fallback, and words past the second are ignored.
        // With no address, both fields keep their prior values.
        fallback = list.size() > 1 ? list[1] : list[0];
    }
}

} // namespace

MakerAddresses GetMakerAddresses() {
    MakerAddresses addresses;
    TakePair("ZEL_ANALYTICS_URLS", ZEL_ANALYTICS_URLS, addresses.analyticsPrimary, addresses.analyticsFallback);
    TakePair("ZEL_API_BASES", ZEL_API_BASES, addresses.apiPrimary, addresses.apiFallback);
    std::string unused;
    // Only the first web-track address is used; the second slot is discarded.
    TakePair("ZEL_WEBTRACK_URL", ZEL_WEBTRACK_URL, addresses.webTrack, unused);
    return addresses;
}

std::vector<std::string> AnalyticsServerUrls(const std::string& project) {
    const MakerAddresses addresses = GetMakerAddresses();
    return {addresses.analyticsPrimary + "/sa?project=" + project,
            addresses.analyticsFallback + "/sa?project=" + project};
}
