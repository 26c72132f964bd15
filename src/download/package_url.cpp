// File names and block pages from package addresses.
#include "download/package_url.h"

#include <cstdio>

#include "download/range_connection.h"

namespace ns_ZOR {

bool FileNameFromUrl(const std::string& url, std::string& name) {
    std::string rest = url.substr(0, url.find_first_of("?#"));
    const std::size_t scheme = rest.find("://");
    if (scheme != std::string::npos) {
        const std::size_t slash = rest.find('/', scheme + 3);
        rest = slash == std::string::npos ? std::string() : rest.substr(slash);
    }
    name = rest.substr(rest.rfind('/') == std::string::npos ? 0 : rest.rfind('/') + 1);
    return !name.empty() && name != "." && name != ".." && name.find('\0') == std::string::npos &&
           name.find('/') == std::string::npos;
}

bool IsBlockPageUrl(const std::string& url) {
    if (url.find("disable.htm") == std::string::npos) {
        return false;
    }
    std::string host = UrlHostText(url);
    host = host.substr(host.rfind('@') == std::string::npos ? 0 : host.rfind('@') + 1);
    host = host.substr(0, host.find(':'));
    if (host.empty() || host.find_first_not_of("0123456789.") != std::string::npos) {
        return false;
    }
    unsigned a = 0;
    unsigned b = 0;
    // Only the first two octets are read; a host of one number such as "10" yields one value and
    // fails.
    if (std::sscanf(host.c_str(), "%u.%u.", &a, &b) != 2) {
        return false;
    }
    return a == 10 || (a == 192 && b == 168) || (a == 172 && b >= 16 && b <= 31);
}

} // namespace ns_ZOR
