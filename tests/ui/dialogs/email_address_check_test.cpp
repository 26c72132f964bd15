// The redeem box's address check: empty, too long (in UTF-8 bytes), then the
// name@domain.part form.
#include "ui/dialogs/email_address_check.h"

#include <gtest/gtest.h>
#include <regex>
#include <string>

namespace {

// Each row names a case, the text given and the class Check must return; together the rows pin the
// order Empty, then TooLong, then the form, and show that the length counts bytes, not characters.
TEST(EmailAddressCheckTest, Cases) {
    // 43 letters and the 7 bytes of "@ex.com" make exactly 50, the longest text still Valid; one
    // more letter makes 51 and TooLong.
    const std::string local43(43, 'a');
    struct Case {
        const char* name;
        std::string address;
        EmailCheck expected;
    };
    const Case cases[] = {
        {"empty", "", EmailCheck::Empty},
        {"dot in the name", "ann.example@mail.example.com", EmailCheck::Malformed},
        {"simple", "ann@example.com", EmailCheck::Valid},
        {"word characters", "A_b-9@x-y_z.c0-m.org", EmailCheck::Valid},
        {"exactly 50 bytes", local43 + "@ex.com", EmailCheck::Valid},
        {"51 bytes", local43 + "a@ex.com", EmailCheck::TooLong},
        {"51 bytes and malformed: the length is told first", std::string(51, 'x'), EmailCheck::TooLong},
        {"no dot after the at sign", "ann@localhost", EmailCheck::Malformed},
        {"dot only before the at sign", "a.b@localhost", EmailCheck::Malformed},
        {"no at sign", "ann.example.com", EmailCheck::Malformed},
        {"two at signs", "a@b@c.com", EmailCheck::Malformed},
        {"empty name", "@example.com", EmailCheck::Malformed},
        {"empty domain", "ann@.com", EmailCheck::Malformed},
        {"trailing dot", "ann@example.com.", EmailCheck::Malformed},
        {"double dot", "ann@example..com", EmailCheck::Malformed},
        {"space", "ann @example.com", EmailCheck::Malformed},
        {"trailing newline", "ann@example.com\n", EmailCheck::Malformed},
        {"plus sign", "ann+x@example.com", EmailCheck::Malformed},
        {"nul inside", std::string("ann@ex\0ample.com", 16), EmailCheck::Malformed},
        // 25 two-byte letters are 50 bytes: malformed, not too long; 26 are 52.
        {"non-ASCII within 50 bytes",
         [] {
             std::string s;
             for (int i = 0; i < 25; ++i) {
                 s += "\xC3\xA9";
             }
             return s;
         }(),
         EmailCheck::Malformed},
        {"non-ASCII over 50 bytes",
         [] {
             std::string s;
             for (int i = 0; i < 26; ++i) {
                 // None of these bytes may appear in the form, yet 52 of them report TooLong,
                 // since the length is judged before the form.
                 s += "\xC3\xA9";
             }
             return s;
         }(),
         EmailCheck::TooLong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CEmailAddressCheck::Check(c.address), c.expected) << c.address;
    }
}

// Every short text over the characters that matter is judged as the pattern
// ^[a-zA-Z0-9_-]+@[a-zA-Z0-9_-]+(\.[a-zA-Z0-9_-]+)+$ judges it.
TEST(EmailAddressCheckTest, AgreesWithThePatternOnEveryShortText) {
    const std::regex pattern("^[a-zA-Z0-9_-]+@[a-zA-Z0-9_-]+(\\.[a-zA-Z0-9_-]+)+$");
    // The space stands for every character outside the allowed set; the two marks, the dot and the
    // at sign are the ones the form treats apart.
    const std::string alphabet = "a_-.@ "; // one letter stands for every word character
    std::string text;
    // The lambda takes itself as self because a lambda cannot name itself; each call appends one
    // symbol, recurses and pops it, so it visits every text of exactly that length and leaves text
    // as it found it.
    const auto visit = [&](auto&& self, std::size_t length) -> void {
        if (text.size() == length) {
            const bool matches = std::regex_match(text, pattern);
            // Only Valid is set against a match: Empty, TooLong and Malformed all count as no
            // match, and no text here is long enough to be TooLong.
            EXPECT_EQ(CEmailAddressCheck::Check(text) == EmailCheck::Valid, matches) << "\"" << text << "\"";
            return;
        }
        for (char c : alphabet) {
            text.push_back(c);
            self(self, length);
            text.pop_back();
        }
    };
    for (std::size_t length = 1; length <= 6; ++length) {
        visit(visit, length);
    }
}

} // namespace
