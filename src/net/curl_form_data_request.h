// Uploads one local file, or a copy of one held in memory, as the multipart form part "file".
#pragma once

#include <string>
#include <vector>

// POSTs (HTTP/1.0) the file's contents as the form part "file" and returns the
// response body with "\r\n" pairs removed. resultCode as for CurlRequest; a file
// that cannot be read fails the transfer (libcurl's read error).
std::string CurlFormDataRequest(const std::string& url, const std::vector<std::string>& headers,
                                const std::string& filePath, int& resultCode);

// The same upload of bytes already read, sent under fileName: what is announced
// is exactly what is sent, even when the file they came from changes meanwhile.
std::string CurlFormDataRequest(const std::string& url, const std::vector<std::string>& headers,
                                const std::string& fileName, const std::string& bytes, int& resultCode);
