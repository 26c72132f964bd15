// What the engine reads from a package's address: its file name, and whether a
// redirect led to a filter's block page.
#pragma once

#include <string>

namespace ns_ZOR {

// The file name of a download: the last segment of the URL's path, without its
// "?query" or "#fragment" and without percent-decoding. False when that segment is
// empty, "." or "..", or holds a NUL or "/".
bool FileNameFromUrl(const std::string& url, std::string& name);

// A redirect to a filter's block page: "disable.htm" served from a private IPv4
// address (10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16).
bool IsBlockPageUrl(const std::string& url);

} // namespace ns_ZOR
