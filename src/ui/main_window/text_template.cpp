// Filling a language text's conversions one by one.
#include "ui/main_window/text_template.h"

#include <algorithm>
#include <cwctype>
#include <vector>

namespace {

// A wider field than this in a language text is a mistake: it is capped.
constexpr std::size_t kMaxWidth = 64;

// All five flags are skipped over, but only '0' and '-' change the output.
bool IsFlag(wchar_t c) {
    return c == L'-' || c == L'0' || c == L'+' || c == L' ' || c == L'#';
}

// Length modifiers are skipped, since each value is an int or a text whatever the conversion says.
bool IsLengthModifier(wchar_t c) {
    return c == L'l' || c == L'h' || c == L'z' || c == L'j' || c == L't' || c == L'L' || c == L'q';
}

// Zero fill goes between the sign and the digits: "5", negative, width 3 gives "-05" zero-padded,
// " -5" right-aligned and "-5 " left-aligned; digits as wide as the field are returned unpadded.
std::wstring Padded(std::wstring digits, bool negative, bool zeroPad, bool leftAlign, std::size_t width) {
    std::wstring sign = negative ? L"-" : L"";
    const std::size_t used = sign.size() + digits.size();
    if (used >= width) {
        return sign + digits;
    }
    const std::size_t fill = width - used;
    if (leftAlign) {
        return sign + digits + std::wstring(fill, L' ');
    }
    if (zeroPad) {
        return sign + std::wstring(fill, L'0') + digits;
    }
    return std::wstring(fill, L' ') + sign + digits;
}

} // namespace

std::wstring CTextTemplate::Fill(const std::wstring& format, std::initializer_list<Value> values,
                                 std::size_t maxChars) {
    const std::vector<Value> args(values);
    std::size_t next = 0;
    std::wstring out;
    std::size_t i = 0;
    // The loop stops once out reaches maxChars, but one conversion can carry it past, so the text
    // is cut again after the loop.
    while (i < format.size() && out.size() < maxChars) {
        const wchar_t c = format[i];
        if (c != L'%') {
            out += c;
            ++i;
            continue;
        }
        // "%%" consumes both characters and takes no value.
        if (i + 1 < format.size() && format[i + 1] == L'%') {
            out += L'%';
            i += 2;
            continue;
        }
        // %[flags][width][.precision][length]conversion
        std::size_t j = i + 1;
        bool zeroPad = false;
        bool leftAlign = false;
        while (j < format.size() && IsFlag(format[j])) {
            zeroPad = zeroPad || format[j] == L'0';
            leftAlign = leftAlign || format[j] == L'-';
            ++j;
        }
        std::size_t width = 0;
        while (j < format.size() && std::iswdigit(format[j])) {
            // The cap is applied at every digit, so "%999d" gets width 64 and the multiplication
            // never overflows.
            width = std::min<std::size_t>(width * 10 + static_cast<std::size_t>(format[j] - L'0'), kMaxWidth);
            ++j;
        }
        // A precision is parsed only to skip it and has no effect.
        if (j < format.size() && format[j] == L'.') {
            ++j;
            while (j < format.size() && std::iswdigit(format[j])) {
                ++j;
            }
        }
        while (j < format.size() && IsLengthModifier(format[j])) {
            ++j;
        }
        // A format ending inside a conversion, as in "50%" or "%5", appends the rest from the '%'
        // as written.
        if (j >= format.size()) {
            out += format.substr(i); // a dangling "%" stays as written
            break;
        }
        const wchar_t conversion = format[j];
        const std::size_t start = i;
        i = j + 1;
        // "% !" reads ' ' as a flag and stops at '!', so the three characters are copied and no
        // value is used.
        if (!std::iswalpha(conversion)) {
            out += format.substr(start, i - start); // not a conversion: shown as written
            continue;
        }
        // A conversion without a value writes nothing and consumes nothing.
        if (next >= args.size()) {
            continue; // nothing to show for it
        }
        const Value& value = args[next++];
        // Only d, i and u format numbers; a number under %s or %x is written as plain decimal
        // without zero fill, and a text under %d as the text, both still padded to the width.
        const bool numeric = conversion == L'd' || conversion == L'i' || conversion == L'u';
        if (numeric && value.isNumber) {
            const bool negative = value.number < 0;
            // The magnitude is negated in unsigned arithmetic, so even the most negative value
            // converts without signed overflow.
            const unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(value.number)
                                                          : static_cast<unsigned long long>(value.number);
            out += Padded(std::to_wstring(magnitude), negative, zeroPad && !leftAlign, leftAlign, width);
        } else {
            const std::wstring text = value.isNumber ? std::to_wstring(value.number) : value.text;
            out += Padded(text, false, false, leftAlign, width);
        }
    }
    if (out.size() > maxChars) {
        out.resize(maxChars);
    }
    return out;
}
