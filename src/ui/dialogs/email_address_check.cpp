// The e-mail check: ^[a-zA-Z0-9_-]+@[a-zA-Z0-9_-]+(\.[a-zA-Z0-9_-]+)+$ over
// the whole text, read by hand (the text is at most 50 bytes by then).
#include "ui/dialogs/email_address_check.h"

namespace {

bool IsWordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// A non-empty run of word characters from at; false when there is none.
bool Word(std::string_view text, std::size_t& at) {
    const std::size_t start = at;
    while (at < text.size() && IsWordChar(text[at])) {
        ++at;
    }
    return at > start;
}

bool WellFormed(std::string_view text) {
    std::size_t at = 0;
    if (!Word(text, at) || at >= text.size() || text[at] != '@') {
        return false;
    }
    ++at;
    if (!Word(text, at)) {
        return false;
    }
    int parts = 0;
    while (at < text.size()) {
        if (text[at] != '.') {
            return false;
        }
        ++at;
        if (!Word(text, at)) {
            return false;
        }
        ++parts;
    }
    return parts > 0;
}

} // namespace

EmailCheck CEmailAddressCheck::Check(std::string_view utf8) {
    if (utf8.empty()) {
        return EmailCheck::Empty;
    }
    if (utf8.size() > kMaxBytes) {
        return EmailCheck::TooLong;
    }
    return WellFormed(utf8) ? EmailCheck::Valid : EmailCheck::Malformed;
}
