// Variable-name and UTF-8 checks for records.
#include "analytics/client/record_validation.h"

#include <string>

#include "analytics/client/client_diagnostics.h"

namespace qm_analytics {

namespace {

bool IsLetter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsContinuation(unsigned char c, unsigned char low = 0x80, unsigned char high = 0xBF) {
    return c >= low && c <= high;
}

} // namespace

bool IsValidVariableName(std::string_view label, std::string_view text) {
    // Length counts bytes and must be from 1 to 100.
    if (text.empty() || text.size() > 100) {
        WriteDiagnostic("The " + std::string(label) + " is empty or too long, max length is 100");
        return false;
    }
    bool valid = true;
    for (std::size_t i = 0; i < text.size() && valid; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The first byte must be a letter, "$" or "_", and digits are allowed after it.
        // "$pageview" passes; "2fa" and "a-b" are refused. The loop stops at the first bad byte.
        valid = IsLetter(c) || c == '$' || c == '_' || (i > 0 && c >= '0' && c <= '9');
    }
    if (!valid) {
        WriteDiagnostic("The " + std::string(label) + " need to be a valid variable name.");
    }
    return valid;
}

bool IsValidUtf8(std::string_view text) {
    const std::size_t size = text.size();
    std::size_t i = 0;
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    while (i < size) {
        const unsigned char lead = at(i);
        // length: bytes in the unit; low..high: the range of its second byte.
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        std::size_t length = 0;
        // Tab, line feed, carriage return and printable ASCII are the only single bytes accepted;
        // other control bytes and 0x7F are refused.
        if (lead == 0x09 || lead == 0x0A || lead == 0x0D || (lead >= 0x20 && lead <= 0x7E)) {
            length = 1;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead == 0xE0) {
            length = 3;
            // After 0xE0, a second byte below 0xA0 would be an overlong encoding.
            low = 0xA0;
        } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
            length = 3;
        } else if (lead == 0xED) {
            length = 3;
            // After 0xED, a second byte up to 0x9F keeps out the surrogates U+D800-U+DFFF.
            high = 0x9F;
        } else if (lead == 0xF0) {
            length = 4;
            // After 0xF0, a second byte from 0x90 keeps out overlong forms; the limit of 0x8F
            // after 0xF4 caps code points at U+10FFFF.
            low = 0x90;
        } else if (lead >= 0xF1 && lead <= 0xF3) {
            length = 4;
        } else if (lead == 0xF4) {
            length = 4;
            high = 0x8F;
        } else {
            return false;
        }
        // A sequence cut off by the end of text is refused; since i < size, the subtraction cannot
        // wrap.
        if (length > size - i) {
            return false;
        }
        if (length > 1 && !IsContinuation(at(i + 1), low, high)) {
            return false;
        }
        // The third and fourth bytes use the plain 0x80-0xBF range. For E2 82 AC: length 3, 0x82
        // and 0xAC both pass, and i advances by 3.
        for (std::size_t k = 2; k < length; ++k) {
            if (!IsContinuation(at(i + k))) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

} // namespace qm_analytics
