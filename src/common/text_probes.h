// Small texts: time stamps, URL checks, numbers, and the messages for launch
// results and installer exit codes.
#pragma once

#include <cstdint>
#include <string>

// The local time as "%Y%m%d%H%M%S".
std::wstring GetTimeText();

// url + ("?" when it holds no "?", else "&") + "_t=" + seconds since 1970, so that
// caches do not serve an old page.
std::wstring AddTimestampParam(const std::wstring& url);

// True when the text without surrounding blanks begins with "http://" and is
// longer than 7 characters, or the text as given begins with "https://" and the
// trimmed text is longer than 8. Case-sensitive.
bool IsValidHttpUrl(const std::wstring& text);

// Unsigned decimal (narrow), signed decimal (wide), upper-case hexadecimal (wide).
std::string UIntToText(std::uint64_t value);
std::wstring IntToWide(std::int64_t value);
std::wstring HexToWide(std::uint64_t value);

// The message of a launch result: empty above 32 (success), a fixed text per
// known code, "Unknown error" otherwise.
std::wstring GetShellExecuteErrorText(std::int64_t code);

// The message of an installer exit code: empty for 0, one text for any negative
// code, the setup program's texts for 1 to 8, "Unknown error code." otherwise.
std::wstring GetInstallerExitText(int code);
