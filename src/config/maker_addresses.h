// Where the maker's servers are: built-in addresses (build options) that the
// environment can replace, so that tests and the demo talk to a local server.
#pragma once

#include <string>
#include <vector>

// Every address is a base, scheme://host[:port][/prefix], without a trailing "/".
struct MakerAddresses {
    std::string analyticsPrimary;  // ZEL_ANALYTICS_URLS, first
    std::string analyticsFallback; // ZEL_ANALYTICS_URLS, second
    std::string apiPrimary;        // ZEL_API_BASES, first
    std::string apiFallback;       // ZEL_API_BASES, second
    std::string webTrack;          // ZEL_WEBTRACK_URL
};

// Read afresh on every call. A variable that is set replaces the built-in pair;
// one address given for a pair serves as both. An empty variable is ignored.
MakerAddresses GetMakerAddresses();

// The analytics endpoints in the order they are tried: base + "/sa?project=" + project.
std::vector<std::string> AnalyticsServerUrls(const std::string& project);
