// Time stamps, URL checks, number texts and result messages.
#include "common/text_probes.h"

#include <cwchar>

#include "platform/local_clock.h"

namespace {

bool IsBlank(wchar_t c) {
    // Only these four characters count as blanks; other whitespace such as a form feed is kept.
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n';
}

std::wstring Trim(const std::wstring& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsBlank(text[begin])) {
        ++begin;
    }
    while (end > begin && IsBlank(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

bool StartsWith(const std::wstring& text, const wchar_t* prefix) {
    // rfind starting at position 0 can only match at the start, so the text is not scanned.
    return text.rfind(prefix, 0) == 0;
}

} // namespace

std::wstring GetTimeText() {
    const LocalDateTime now = LocalNow();
    wchar_t text[32];
    // Zero-padded fields give exactly 14 digits, well inside the 32-slot buffer.
    std::swprintf(text, 32, L"%04d%02d%02d%02d%02d%02d", now.year, now.month, now.day, now.hour, now.minute,
                  now.second);
    return text;
}

std::wstring AddTimestampParam(const std::wstring& url) {
    // "a?b=1" becomes "a?b=1&_t=N" and "a" becomes "a?_t=N"; only the presence of a '?' is
    // checked.
    const wchar_t* separator = url.find(L'?') == std::wstring::npos ? L"?" : L"&";
    return url + separator + L"_t=" + std::to_wstring(UnixTimeNow());
}

bool IsValidHttpUrl(const std::wstring& text) {
    const std::wstring trimmed = Trim(text);
    if (StartsWith(trimmed, L"http://") && trimmed.size() > 7) {
        return true;
    }
    // The prefix test here uses the untrimmed text, while the length test uses the trimmed one, so
    // a leading blank makes an https text fail.
    return StartsWith(text, L"https://") && trimmed.size() > 8;
}

std::string UIntToText(std::uint64_t value) {
    return std::to_string(value);
}

std::wstring IntToWide(std::int64_t value) {
    return std::to_wstring(value);
}

std::wstring HexToWide(std::uint64_t value) {
    wchar_t text[24];
    // No "0x" prefix and no padding: 255 gives "FF" and 0 gives "0".
    std::swprintf(text, 24, L"%llX", static_cast<unsigned long long>(value));
    return text;
}

std::wstring GetShellExecuteErrorText(std::int64_t code) {
    // Any code above 32 is a success and gets no text; codes such as 1 or negative values fall to
    // "Unknown error".
    if (code > 32) {
        return {};
    }
    switch (code) {
    case 0:
        return L"The operating system is out of memory or resources.";
    case 2:
        return L"The specified file was not found.";
    case 3:
        return L"The specified path was not found.";
    case 5:
        return L"Access denied.";
    case 8:
        return L"There was not enough memory to complete the operation.";
    case 26:
        return L"A sharing violation occurred.";
    case 27:
        return L"File association information is incomplete or invalid.";
    case 28:
        return L"The DDE transaction could not be completed because the request timed out.";
    case 29:
        return L"The DDE transaction failed.";
    case 30:
        return L"The DDE transaction could not be completed because other DDE transactions were being processed.";
    case 31:
        return L"There is no application associated with the given file name extension.";
    case 32:
        return L"The dynamic-link library was not found.";
    default:
        return L"Unknown error";
    }
}

std::wstring GetInstallerExitText(int code) {
    // A negative code, such as the -1 RunExe returns when it cannot start the file, gets the
    // launch-failure text.
    if (code < 0) {
        return L"Installer failed to launch (process not created).";
    }
    switch (code) {
    case 0:
        // The empty text for 0 lets callers treat an empty message as success.
        return {};
    case 1:
        return L"Setup failed to initialize.";
    case 2:
        return L"The user clicked Cancel in the wizard before the actual installation started, or chose \"No\" on "
               L"the opening \"This will install...\" message box.";
    case 3:
        return L"A fatal error occurred while preparing to move to the next installation phase.";
    case 4:
        return L"A fatal error occurred during the actual installation process.";
    case 5:
        return L"The user clicked Cancel during the actual installation process, or chose Abort at an "
               L"Abort-Retry-Ignore box.";
    case 6:
        return L"The Setup process was forcefully terminated by the debugger.";
    case 7:
        return L"The Preparing to Install stage determined that Setup cannot proceed with installation.";
    case 8:
        return L"The Preparing to Install stage determined that Setup cannot proceed with installation, and that "
               L"the system needs to be restarted in order to correct the problem.";
    default:
        return L"Unknown error code.";
    }
}
