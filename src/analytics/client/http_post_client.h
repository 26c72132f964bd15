// One HTTP POST of a batch body on a fresh libcurl easy handle.
#pragma once

#include <string>

namespace qm_analytics {

struct HttpAnswer {
    long status = -1; // the HTTP status, or -1 when no answer arrived
    std::string body; // the answer's body (its first kMaxAnswerBytes), or the transfer error text
};

class HttpPostClient {
public:
    // POSTs body as it is (no extra request headers) with the user agent
    // kUserAgent, at most kTimeoutSeconds for the whole exchange, no redirects,
    // TLS peer and host verification on.
    HttpAnswer Post(const std::string& url, const std::string& body) const;

    static constexpr char kUserAgent[] = "QmAnalytics CPP SDK 0.8";
    static constexpr long kTimeoutSeconds = 3;
    // Only diagnostics read the answer's body; the rest of a long one is discarded.
    static constexpr std::size_t kMaxAnswerBytes = 64 * 1024;
};

} // namespace qm_analytics
