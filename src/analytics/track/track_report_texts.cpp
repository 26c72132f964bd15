// State codes, remark entries and number texts of the legacy track report.
#include "analytics/track/track_report_texts.h"

#include <cmath>
#include <cstdio>

#include "platform/text_convert.h"

namespace {

// The markers are located with find, so only the first occurrence of each counts, and any later
// repeat stays inside the slices that are cut out.
const std::wstring kEventMarker = L",\"event\"";
const std::wstring kTimeMarker = L"\",\"time\":\"";
const std::wstring kDataMarker = L"\",\"data\":\"";
// The record's first member name is skipped: the entry starts at its value.
constexpr std::size_t kEventValueStart = 7;

} // namespace

// Status 2 pads the code to at least two digits without cutting it: code 7 gives "1007" and code
// 123 gives "10123". The 16-byte buffer holds any int's text.
std::string DownStateCode(int status, int code, const std::string& closeType, bool crashed) {
    std::string tail;
    switch (status) {
    case 0:
        tail = closeType == "13" ? "13" : "17";
        break;
    case 1:
        tail = crashed ? "16" : "15";
        break;
    case 2: {
        char text[16];
        std::snprintf(text, sizeof(text), "%02d", code);
        tail = text;
        break;
    }
    case 3:
        tail = "00";
        break;
    default:
        tail = "99";
        break;
    }
    return "10" + tail;
}

// The code is only consulted for status 2, where 5 is tested before 1.
std::string InstallStateCode(int status, int code) {
    switch (status) {
    case 3:
        return "2000";
    case 2:
        return code == 5 ? "2002" : code == 1 ? "2001" : "2003";
    case 1:
        return "2004";
    default:
        return "2005";
    }
}

// An example: key "a" with value "1" gives {"a":1} when isText is false, and {"a":"1"} when it is
// true.
std::wstring RemarkEntry(const std::wstring& key, const std::wstring& value, bool isText) {
    const std::wstring shown = isText ? L"\"" + value + L"\"" : value;
    return L"{\"" + key + L"\":" + shown + L"}";
}

// The length check runs before any search, so over-long records cost no scanning.
bool InstallerEventEntry(const std::wstring& message, std::wstring& entry) {
    if (message.size() > kInstallerEventMaxLength) {
        return false;
    }
    const std::size_t d = message.find(kEventMarker);
    const std::size_t b = message.find(kTimeMarker);
    const std::size_t c = message.find(kDataMarker);
    if (d == std::wstring::npos || b == std::wstring::npos || c == std::wstring::npos) {
        return false;
    }
    // Each slice must begin where the one before ended or later; a record whose
    // markers overlap or come in another order is not of the accepted form.
    const std::size_t eventStart = d + kEventMarker.size();
    const std::size_t timeStart = b + kTimeMarker.size();
    const std::size_t dataStart = c + kDataMarker.size();
    // These comparisons keep every substr length below from wrapping as an unsigned subtraction.
    // For example, if b came before eventStart, b - eventStart would become a huge count instead
    // of a negative one.
    if (d < kEventValueStart || b < eventStart || c < timeStart) {
        return false;
    }
    entry = L"{" + message.substr(kEventValueStart, d - kEventValueStart) + message.substr(eventStart, b - eventStart) +
            L"," + message.substr(timeStart, c - timeStart) + L"," + message.substr(dataStart);
    return true;
}

// The limit is tested after appending, so the entry that crosses kRemarkJoinLimit is kept whole.
// The result can therefore pass the limit by up to one entry. The count is in wide characters, not
// UTF-8 bytes.
std::string JoinRemarks(const std::vector<std::wstring>& entries) {
    std::wstring text;
    for (const std::wstring& entry : entries) {
        if (!text.empty()) {
            text += L",";
        }
        text += entry;
        if (text.size() > kRemarkJoinLimit) {
            break;
        }
    }
    return WideToUtf8(text);
}

// std::map iterates in key order, so the keys come out sorted and each appears once. The
// occurrence counts are not used.
std::string JoinKeys(const std::map<std::string, int>& counts) {
    std::string text;
    for (const auto& [key, count] : counts) {
        if (!text.empty()) {
            text += ",";
        }
        text += key;
    }
    return text.empty() ? "-" : text;
}

// std::lround rounds halves away from zero: -450 gives -7.5, then -8, which is negated to "8". The
// cast of a negative long to uint32_t wraps modulo 2^32.
std::string TimeZoneText(int biasMinutes) {
    const long hours = std::lround(static_cast<double>(biasMinutes) / 60.0);
    return std::to_string(static_cast<std::uint32_t>(-hours));
}

// Only ASCII 0 to 9 are taken; other digit characters are skipped.
std::string DigitsOf(const std::wstring& text) {
    std::string digits;
    for (wchar_t c : text) {
        if (c >= L'0' && c <= L'9') {
            digits.push_back(static_cast<char>(c));
        }
    }
    return digits;
}

// Reading stops at the first non-digit, so "12ab" gives 12, and "-" alone or "" gives 0.
int FieldNumber(const std::string& text) {
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) {
        ++i;
    }
    // Unsigned arithmetic wraps, so any length of digits keeps its low 32 bits.
    std::uint32_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10u + static_cast<std::uint32_t>(text[i] - '0');
    }
    if (negative) {
        // Negating in unsigned arithmetic avoids signed overflow, so "-2147483648" gives INT_MIN.
        value = 0u - value;
    }
    return static_cast<int>(value);
}

// Each byte of a multi-byte UTF-8 character becomes its own "_", so the length in bytes is
// unchanged.
std::string FileNamePart(const std::string& text) {
    std::string part = text;
    for (char& c : part) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '_' || c == '.';
        if (!keep) {
            c = '_';
        }
    }
    return part;
}
