// Conversions between the program's wide texts and the narrow UTF-8 and
// UTF-16LE forms used by files, the network and other processes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Invalid sequences become U+FFFD; the conversion never fails.
std::wstring Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::wstring_view text);

// UTF-16 little-endian bytes, as carried by WM_COPYDATA records.
std::string WideToUtf16Le(std::wstring_view text);
std::wstring Utf16LeToWide(const std::uint8_t* bytes, std::size_t size);

// Appends byte as "%XX" (upper-case hexadecimal): the escape of the window
// directory's meta lines and of lock file names.
void AppendPercentEscaped(std::string& out, unsigned char byte);
