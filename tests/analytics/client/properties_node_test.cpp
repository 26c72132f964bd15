// Property sets: what the setters store, refuse and report, and the JSON text
// they serialise to.
#include "analytics/client/properties_node.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

using namespace qm_analytics;

TEST(PropertiesNodeTest, SerialisesKeysInByteOrderWithoutWhiteSpace) {
    PropertiesNode nested;
    nested.SetString("z", "last");
    nested.SetInt("a", 1);
    PropertiesNode node;
    node.SetString("button", "ok");
    node.SetString("$lib", "cpp");
    node.SetString("_x", "u");
    node.SetString("Z", "upper");
    node.SetInt("count", std::numeric_limits<std::int64_t>::min());
    node.SetInt("small", std::int32_t{-7});
    node.SetObject("obj", nested);
    node.SetString("empty", "");
    // "$" < "Z" < "_" < lower case, by byte value.
    EXPECT_EQ(node.ToJson(), "{\"$lib\":\"cpp\",\"Z\":\"upper\",\"_x\":\"u\",\"button\":\"ok\","
                             "\"count\":-9223372036854775808,\"empty\":\"\",\"obj\":{\"a\":1,\"z\":\"last\"},"
                             "\"small\":-7}");
    EXPECT_EQ(PropertiesNode().ToJson(), "{}");
}

TEST(PropertiesNodeTest, StringsCarryExactlySevenEscapesAndEveryOtherByteUnchanged) {
    PropertiesNode node;
    // TAB, LF and CR pass the value checks; backspace and form feed never do,
    // so the escaping itself is checked for them.
    ASSERT_TRUE(node.SetString("v", "q\"b\\t\tn\nr\r/\xC3\xA4\xF0\x9F\x98\x80<>'"));
    EXPECT_EQ(node.ToJson(), "{\"v\":\"q\\\"b\\\\t\\tn\\nr\\r/\xC3\xA4\xF0\x9F\x98\x80<>'\"}");

    std::string escaped;
    utils::ObjectNode::AppendEscaped(escaped, std::string("\b\f\x01\x1F\x7F\xFF\0", 7));
    EXPECT_EQ(escaped, std::string("\\b\\f\x01\x1F\x7F\xFF\0", 9));
}

TEST(PropertiesNodeTest, SetStringRefusesLongOrInvalidValuesWithTheirMessage) {
    struct Case {
        std::string value;
        const char* problem; // nullptr: stored
    };
    const std::string longest(8192, 'x');
    const Case cases[] = {
        {longest, nullptr},
        {"tab\tline\ncr\r", nullptr},
        {longest + "x", "' is too long, value: "},
        {"a\x7F", "' is not valid UTF-8 string, value: "},
        {"\x01", "' is not valid UTF-8 string, value: "},
        {"\xC0\x80", "' is not valid UTF-8 string, value: "},
        {"\xED\xA0\x80", "' is not valid UTF-8 string, value: "},
    };
    for (const Case& c : cases) {
        PropertiesNode node;
        node.SetString("k", "before");
        testing::internal::CaptureStderr();
        const bool stored = node.SetString("k", c.value);
        const std::string written = testing::internal::GetCapturedStderr();
        EXPECT_EQ(stored, c.problem == nullptr);
        if (c.problem == nullptr) {
            EXPECT_EQ(written, "");
            PropertiesNode expected;
            expected.SetString("k", c.value);
            EXPECT_EQ(node.ToJson(), expected.ToJson());
        } else {
            EXPECT_EQ(written, std::string("String property 'k") + c.problem + c.value + "\n");
            // A refused value leaves the key as it was.
            EXPECT_EQ(node.ToJson(), "{\"k\":\"before\"}");
        }
    }
}

TEST(PropertiesNodeTest, SettingAgainReplacesAndMergingOverlays) {
    PropertiesNode base;
    base.SetString("a", "old");
    base.SetInt("b", 1);
    base.SetInt("a", 5); // a new kind replaces the old value too
    EXPECT_EQ(base.ToJson(), "{\"a\":5,\"b\":1}");

    PropertiesNode over;
    over.SetString("b", "new");
    over.SetInt("c", 3);
    base.MergeFrom(over);
    EXPECT_EQ(base.ToJson(), "{\"a\":5,\"b\":\"new\",\"c\":3}");

    // A stored object is a copy: later changes to the original do not show.
    PropertiesNode inner;
    inner.SetInt("x", 1);
    PropertiesNode outer;
    outer.SetObject("in", inner);
    inner.SetInt("x", 2);
    EXPECT_EQ(outer.ToJson(), "{\"in\":{\"x\":1}}");
}
