// Uploads one local file as the multipart form part "file".
#pragma once

#include <string>
#include <vector>

// POSTs (HTTP/1.0) the file's contents as the form part "file" and returns the
// response body with "\r\n" pairs removed. resultCode as for CurlRequest; a file
// that cannot be read fails the transfer (libcurl's read error).
std::string CurlFormDataRequest(const std::string& url, const std::vector<std::string>& headers,
                                const std::string& filePath, int& resultCode);
