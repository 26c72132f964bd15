// Base64 of a wide text, as the pages and reports that carry wide texts need it.
#pragma once

#include <string>

// The text as UTF-8 (the narrow code page), base64-encoded, returned as wide text.
std::wstring Base64EncodeWide(const std::wstring& text);
