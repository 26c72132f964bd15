// Posts a batch body to the analytics servers in order until one accepts it.
#pragma once

#include <string>
#include <vector>

namespace qm_analytics {

class BatchSender {
public:
    explicit BatchSender(std::vector<std::string> urls) : urls_(std::move(urls)) {}

    // True at the first server that answers HTTP 200. Otherwise writes
    // "QmAnalytics SDK send failed: " + the last answer's body (or transfer
    // error text) to standard error and returns false. No delay, no retry.
    bool Send(const std::string& body) const;

    const std::vector<std::string>& Urls() const { return urls_; }

private:
    std::vector<std::string> urls_;
};

} // namespace qm_analytics
