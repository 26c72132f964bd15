// zel-skinview's command line: what it accepts and what it refuses.
#include "tools/zel-skinview/skin_view_options.h"

#include <gtest/gtest.h>

namespace {

// Options come before, between and after the two plain arguments. The first plain argument is
// taken as the skin and the second as the output.
TEST(SkinViewOptionsTest, TakesTheSkinTheOutputAndEveryOptionInOrder) {
    SkinViewOptions options;
    std::string error;
    // "--set", "--lang" and "--size" each take the next argument as their value, while "--shadow"
    // and "--list" take none.
    ASSERT_TRUE(
        CSkinViewOptions::Parse({"skin.xml", "--set", "lay_before.visible=false", "out.png", "--set",
                                 "lbl_tip.text=a=b c", "--lang", "ENG", "--size", "600,536", "--shadow", "--list"},
                                options, error))
        << error;
    EXPECT_EQ(options.skin, "skin.xml");
    EXPECT_EQ(options.output, "out.png");
    ASSERT_EQ(options.settings.size(), 2u);
    EXPECT_EQ(options.settings[0].control, L"lay_before");
    EXPECT_EQ(options.settings[0].attribute, L"visible");
    EXPECT_EQ(options.settings[0].value, L"false");
    // Only the first "=" separates: the value keeps the rest.
    EXPECT_EQ(options.settings[1].control, L"lbl_tip");
    EXPECT_EQ(options.settings[1].attribute, L"text");
    EXPECT_EQ(options.settings[1].value, L"a=b c");
    EXPECT_EQ(options.language, "ENG");
    ASSERT_TRUE(options.clientSize.has_value());
    EXPECT_EQ(options.clientSize->cx, 600);
    EXPECT_EQ(options.clientSize->cy, 536);
    EXPECT_TRUE(options.shadow);
    EXPECT_TRUE(options.list);
}

// A name and an attribute with nothing after "=" still parse, whereas a missing "." or an empty
// name or attribute is refused below.
TEST(SkinViewOptionsTest, AnEmptyValueIsASetting) {
    AttributeSetting setting;
    ASSERT_TRUE(CSkinViewOptions::ParseSetting("lbl_tail.text=", setting));
    EXPECT_EQ(setting.control, L"lbl_tail");
    EXPECT_EQ(setting.attribute, L"text");
    EXPECT_EQ(setting.value, L"");
}

TEST(SkinViewOptionsTest, RefusesUnusableCommandLinesWithAReason) {
    // For --size, a missing height, zero, a negative number, 5000 and trailing characters are all
    // refused, while 600 is accepted above.
    const struct Case {
        std::vector<std::string> args;
        const char* reason;
    } cases[] = {
        {{}, "expected SKIN.xml and OUT.png"},
        {{"skin.xml"}, "expected SKIN.xml and OUT.png"},
        {{"skin.xml", "a.png", "b.png"}, "too many arguments"},
        {{"skin.xml", "a.png", "--bogus"}, "unknown option --bogus"},
        {{"skin.xml", "a.png", "--set"}, "--set needs a value"},
        {{"skin.xml", "a.png", "--set", "novalue"}, "expected name.attribute=value"},
        {{"skin.xml", "a.png", "--set", "name=value"}, "expected name.attribute=value"},
        {{"skin.xml", "a.png", "--set", ".text=value"}, "expected name.attribute=value"},
        {{"skin.xml", "a.png", "--set", "name.=value"}, "expected name.attribute=value"},
        {{"skin.xml", "a.png", "--lang", ""}, "--lang needs a language code"},
        {{"skin.xml", "a.png", "--size", "600"}, "expected W,H"},
        {{"skin.xml", "a.png", "--size", "0,400"}, "expected W,H"},
        {{"skin.xml", "a.png", "--size", "600,-1"}, "expected W,H"},
        {{"skin.xml", "a.png", "--size", "5000,400"}, "expected W,H"},
        {{"skin.xml", "a.png", "--size", "600,40x"}, "expected W,H"},
    };
    for (const Case& c : cases) {
        // Fresh options and a fresh error string for each case, so nothing from an earlier case
        // can make this one pass.
        SkinViewOptions options;
        std::string error;
        EXPECT_FALSE(CSkinViewOptions::Parse(c.args, options, error)) << c.reason;
        // Only a substring is checked, so the message may carry more text, but this wording must
        // stay in it.
        EXPECT_NE(error.find(c.reason), std::string::npos) << "got: " << error;
    }
}

} // namespace
