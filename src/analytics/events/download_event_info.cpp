// Task kinds and URL hosts as the download event names them.
#include "analytics/events/download_event_info.h"

#include "analytics/events/event_names.h"

// Only kinds 0 and 1 have names of their own; a negative or any larger kind reports "product".
const char* DownloadTypeName(int taskKind) {
    switch (taskKind) {
    case 0:
        return zel_events::kTypeDotnet;
    case 1:
        return zel_events::kTypeDepend;
    default:
        return zel_events::kTypeProduct;
    }
}

std::string DomainOfUrl(const std::string& url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string::npos) {
        return url;
    }
    const std::size_t start = scheme + 3;
    const std::size_t end = url.find('/', start);
    return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}
