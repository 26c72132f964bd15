// The redeem box's check of the e-mail address the user typed.
#pragma once

#include <string_view>

enum class EmailCheck {
    Valid = 0,
    Empty = 1,
    Malformed = 2, // not name@domain.part[.part...] of letters, digits, "_" and "-"
    TooLong = 3,   // more than 50 bytes
};

class CEmailAddressCheck {
public:
    static constexpr std::size_t kMaxBytes = 50;

    // utf8: the address as typed, converted to UTF-8. Empty first, then the
    // length, then the form.
    static EmailCheck Check(std::string_view utf8);
};
