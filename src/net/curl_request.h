// The synchronous helper behind every short HTTP exchange: one fresh easy
// handle per call, the whole answer in memory, libcurl's result code beside it.
#pragma once

#include <string>
#include <vector>

enum RequestType { Get = 0, Head = 1, Post = 2 };

// Sends the request and returns the response: the captured header bytes (when
// captureHeaders) followed by the body with every "\r\n" pair removed. resultCode
// gets libcurl's code (0 on success; HTTP error statuses are not failures); it is
// left untouched when no handle can be made. Connect time-out 5 s, total 10 s.
// An answer whose headers or body pass kMaxAnswerBytes is dropped: the result is
// empty and resultCode is CURLE_FILESIZE_EXCEEDED.
std::string CurlRequest(int type, const std::wstring& url, const std::vector<std::string>& headers, bool forceHttp10,
                        bool captureHeaders, const std::string& body, int& resultCode);

// Removes every occurrence of separator from text (left to right, no overlap);
// text is updated and returned.
std::string RemoveAll(std::string& text, const std::string& separator);
