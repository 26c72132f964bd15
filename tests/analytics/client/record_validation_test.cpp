// Event names, property keys and string values: what passes and the exact
// diagnostic for what does not.
#include "analytics/client/record_validation.h"

#include <gtest/gtest.h>

#include <string>

using namespace qm_analytics;

namespace {

struct NameCase {
    std::string text;
    const char* message; // nullptr when the name is valid
};

const char kTooLong[] = "The Property Key is empty or too long, max length is 100";
const char kNotVariable[] = "The Property Key need to be a valid variable name.";

} // namespace

TEST(RecordValidationTest, VariableNamesFollowTheRulesAndNameTheLabelNotTheText) {
    const NameCase cases[] = {
        {"$abc_1", nullptr},
        {"_", nullptr},
        {"$", nullptr},
        {"Z9", nullptr},
        {std::string(100, 'a'), nullptr},
        {"", kTooLong},
        {std::string(101, 'a'), kTooLong},
        {"1abc", kNotVariable},
        {"a-b", kNotVariable},
        {"a b", kNotVariable},
        {"a.b", kNotVariable},
        {"\xC3\xA4x", kNotVariable},
        {std::string("a\0b", 3), kNotVariable},
    };
    for (const NameCase& c : cases) {
        testing::internal::CaptureStderr();
        const bool valid = IsValidVariableName("Property Key", c.text);
        const std::string written = testing::internal::GetCapturedStderr();
        EXPECT_EQ(valid, c.message == nullptr) << c.text;
        // The diagnostics carry no line end.
        EXPECT_EQ(written, c.message == nullptr ? "" : c.message) << c.text;
    }
    testing::internal::CaptureStderr();
    EXPECT_FALSE(IsValidVariableName("Event Name", "9lives"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "The Event Name need to be a valid variable name.");
}

TEST(RecordValidationTest, Utf8AcceptsWellFormedTextWithTabLineFeedAndCarriageReturnOnly) {
    struct Utf8Case {
        std::string text;
        bool valid;
    };
    const Utf8Case cases[] = {
        {"", true},
        {"plain ASCII ~", true},
        {"tab\tlf\ncr\r", true},
        {"\xC2\x80\xDF\xBF", true},                 // two-byte bounds
        {"\xE0\xA0\x80\xEF\xBF\xBF", true},         // three-byte bounds
        {"\xED\x9F\xBF", true},                     // last code point before the surrogates
        {"\xEE\x80\x80", true},                     // first after them
        {"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", true}, // U+10000 and U+10FFFF
        {"\xF1\x80\x80\x80", true},
        {"\x7F", false},               // DEL
        {"\x01", false},               // other control bytes
        {std::string("\0", 1), false}, // NUL
        {"\x0B", false},               // vertical tab
        {"\x0C", false},               // form feed
        {"\xC0\x80", false},           // overlong NUL
        {"\xC1\xBF", false},           // overlong
        {"\xE0\x9F\xBF", false},       // overlong three-byte
        {"\xED\xA0\x80", false},       // encoded surrogate
        {"\xF0\x8F\xBF\xBF", false},   // overlong four-byte
        {"\xF4\x90\x80\x80", false},   // beyond U+10FFFF
        {"\xF5\x80\x80\x80", false},   // no such lead byte
        {"\x80", false},               // continuation without a lead
        {"\xC2", false},               // unit cut off by the end
        {"\xE1\x80", false},           // unit cut off by the end
        {"\xF1\x80\x80", false},       // unit cut off by the end
        {"\xE1\x80\x41", false},       // ASCII where a continuation belongs
        {"ok\xFF", false},
    };
    for (const Utf8Case& c : cases) {
        EXPECT_EQ(IsValidUtf8(c.text), c.valid) << testing::PrintToString(c.text);
    }
}
