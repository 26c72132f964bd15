// The command-line map.
#include "common/command_line_args.h"

#include <gtest/gtest.h>

namespace {

TEST(CommandLineArgs, MapsTokensToKeysAndValues) {
    struct Case {
        std::vector<std::wstring> tokens;
        const wchar_t* key;
        const wchar_t* value;
        bool present;
    };
    // The key is the text before the first '=' and the value is all after it. A token without '='
    // is a key with an empty value, a repeated key keeps its last value, and an empty key is
    // allowed.
    const Case cases[] = {
        {{L"A=b=c"}, L"A", L"b=c", true},
        {{L"Flag"}, L"Flag", L"", true},
        {{L"K=1", L"K=2"}, L"K", L"2", true},
        {{L"=value"}, L"", L"value", true},
        {{L""}, L"", L"", true},
        {{L"key="}, L"key", L"", true},
        {{L"Key=1"}, L"key", L"", false}, // keys are case-sensitive
        {{}, L"Missing", L"", false},
    };
    for (const Case& c : cases) {
        const CommandLineArgs args = ParseCommandLine(c.tokens);
        EXPECT_EQ(args.Get(c.key), c.value) << c.key;
        // Get gives an empty value for absent keys too, so only Has tells a flag without value
        // apart from a missing key.
        EXPECT_EQ(args.Has(c.key), c.present) << c.key;
    }
}

TEST(CommandLineArgs, ParsesAWholeCommandLine) {
    const CommandLineArgs args =
        ParseCommandLine(std::wstring(L"OnlyForkInstallDependent=1 \"HostLang=Espa\u00f1ol\" HostHwnd=123 A"));
    EXPECT_EQ(args.Get(L"HostLang"), L"Espa\u00f1ol");
    EXPECT_EQ(args.Get(L"HostHwnd"), L"123");
    EXPECT_TRUE(args.Has(L"A"));
    // A quote left open runs to the end of the line, so "K=v w" after the open quote yields K = "v
    // w".
    const CommandLineArgs unbalanced = ParseCommandLine(std::wstring(L"\"K=v w"));
    EXPECT_EQ(unbalanced.Get(L"K"), L"v w");
}

TEST(CommandLineArgs, TenThousandTokensParse) {
    std::vector<std::wstring> tokens;
    for (int i = 0; i < 10000; ++i) {
        tokens.push_back(L"k" + std::to_wstring(i % 100) + L"=" + std::to_wstring(i));
    }
    const CommandLineArgs args = ParseCommandLine(tokens);
    // Keys repeat every 100 tokens, so 100 keys remain and the last write wins: k99 last came from
    // i = 9999.
    EXPECT_EQ(args.Values().size(), 100u);
    EXPECT_EQ(args.Get(L"k99"), L"9999");
}

} // namespace
