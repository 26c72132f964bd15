// What the maker API tests share: the client serial the reporters send, the log
// files they upload, and the request log of a raw capture listener.
#pragma once

#include <string>
#include <vector>

#include "tests/support/raw_capture_listener.h"

// Stores sign as the machine's client identity for maker (local machine store).
void StoreClientSign(const std::wstring& maker, const std::wstring& sign);

// Writes the installer's own log (the temporary folder's Quillmark/ZEL/qmZEL.log).
void WriteOwnLog(const std::string& text);
// Removes the own log and every ZEL-*.log of the temporary folder.
void RemoveReportLogs();
// The temporary folder + name.
std::string TempPath(const std::string& name);

// The request's header lines without those libcurl adds on its own.
std::vector<std::string> SentHeaders(const RawRequest& request);
