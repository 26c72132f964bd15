// Parsers for the value forms of layout attributes.
#include "ui/toolkit/attribute_values.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace {

// Only spaces and tabs are stripped from the ends. Any other whitespace, such as a newline, stays
// in the text and makes the numeric parsers fail.
std::wstring_view Trim(std::wstring_view text) {
    while (!text.empty() && (text.front() == L' ' || text.front() == L'\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == L' ' || text.back() == L'\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// Exactly count comma-separated integers.
bool ParseIntList(std::wstring_view value, std::size_t count, int* out) {
    std::vector<int> numbers;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = value.find(L',', start);
        const std::wstring_view part =
            value.substr(start, comma == std::wstring_view::npos ? value.npos : comma - start);
        int number = 0;
        // The count check comes before parsing, so a fifth item in a four-item list fails at once.
        // An empty part, as in "1,,3" or after a trailing comma, fails ParseIntValue.
        if (numbers.size() == count || !ParseIntValue(part, number)) {
            return false;
        }
        // Each item is clamped on its own: "0,0,40000,10" gives 0, 0, 32767, 10.
        numbers.push_back(ClampCoordinate(number));
        if (comma == std::wstring_view::npos) {
            break;
        }
        start = comma + 1;
    }
    // This also catches too few items, such as "1,2,3" for a rect. out is written only after every
    // item has passed, so a failure leaves it untouched.
    if (numbers.size() != count) {
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = numbers[i];
    }
    return true;
}

int HexDigit(wchar_t c) {
    if (c >= L'0' && c <= L'9') {
        return c - L'0';
    }
    if (c >= L'a' && c <= L'f') {
        return c - L'a' + 10;
    }
    if (c >= L'A' && c <= L'F') {
        return c - L'A' + 10;
    }
    return -1;
}

} // namespace

// The range is symmetric, so -40000 becomes -32767, not -32768.
int ClampCoordinate(int value) {
    return std::clamp(value, -kMaxCoordinate, kMaxCoordinate);
}

bool ParseIntValue(std::wstring_view value, int& number) {
    value = Trim(value);
    bool negative = false;
    // Trimming happens before the sign is read, so "- 5" fails on the space and "+-5" fails on the
    // second sign.
    if (!value.empty() && (value.front() == L'-' || value.front() == L'+')) {
        negative = value.front() == L'-';
        value.remove_prefix(1);
    }
    if (value.empty()) {
        return false;
    }
    long long result = 0;
    for (const wchar_t c : value) {
        if (c < L'0' || c > L'9') {
            return false;
        }
        result = result * 10 + (c - L'0');
        // The loop stops once the value passes 2147483648, the magnitude of INT_MIN. So
        // "-2147483648" still parses, and a long run of digits cannot overflow the long long.
        if (result > static_cast<long long>(INT_MAX) + 1) {
            return false;
        }
    }
    if (negative) {
        result = -result;
    }
    // This rejects "2147483648", which passes the loop but does not fit a positive int.
    if (result > INT_MAX || result < INT_MIN) {
        return false;
    }
    number = static_cast<int>(result);
    return true;
}

bool ParseUiRect(std::wstring_view value, UiRect& rect) {
    int n[4];
    if (!ParseIntList(value, 4, n)) {
        return false;
    }
    rect = UiRect{n[0], n[1], n[2], n[3]};
    return true;
}

bool ParseUiSize(std::wstring_view value, UiSize& size) {
    int n[2];
    if (!ParseIntList(value, 2, n)) {
        return false;
    }
    size = UiSize{n[0], n[1]};
    return true;
}

bool ParseUiPoint(std::wstring_view value, UiPoint& point) {
    int n[2];
    if (!ParseIntList(value, 2, n)) {
        return false;
    }
    point = UiPoint{n[0], n[1]};
    return true;
}

bool ParseColour(std::wstring_view value, ArgbColour& colour) {
    value = Trim(value);
    if (value.empty() || value.front() != L'#') {
        return false;
    }
    value.remove_prefix(1);
    // Only 6 or 8 hex digits may follow the '#'; a short form like "#fff" is refused.
    if (value.size() != 6 && value.size() != 8) {
        return false;
    }
    ArgbColour result = 0;
    for (const wchar_t c : value) {
        const int digit = HexDigit(c);
        if (digit < 0) {
            return false;
        }
        result = (result << 4) | static_cast<ArgbColour>(digit);
    }
    // Six digits get an opaque alpha, so "#336699" becomes 0xFF336699. Eight digits are taken as
    // written, alpha first.
    if (value.size() == 6) {
        result |= 0xFF000000u;
    }
    colour = result;
    return true;
}

bool ParseBoolValue(std::wstring_view value) {
    // The match is case-sensitive: "True" or "1" give false.
    return Trim(value) == L"true";
}
