// The package size as the server announces it, before any range is fetched.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace ns_ZOR {

// The package size from a HEAD request (a GET from the seventh try on, stopped at its
// first body byte), up to 10 tries; only a 2xx answer's length counts. The host is
// pinned to address when it is not empty; cancel, when set, ends the tries.
// lastCurlCode gets the code of the last failed transfer (0 when the last one ran).
std::int64_t ProbeRemoteFileSize(const std::string& url, const std::string& address, const std::atomic<bool>* cancel,
                                 int& lastCurlCode);

} // namespace ns_ZOR
