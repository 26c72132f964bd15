// Command-line splitting with the Windows rules, and joining that splits back unchanged.
#include "platform/command_line.h"

#include <gtest/gtest.h>
#include <random>

namespace {

// One splitting case: the raw command line and the arguments it must produce.
struct SplitCase {
    const wchar_t* line;
    std::vector<std::wstring> expected;
};

TEST(SplitCommandLine, FollowsTheQuotingRules) {
    // Beyond the backslash rules noted inline, a doubled quote inside a quoted part gives one
    // literal quote, an unclosed quote runs to the end of the line, and a lone quote gives one
    // empty argument.
    const SplitCase cases[] = {
        {L"", {}},
        {L"   \t ", {}},
        {L"a b  c", {L"a", L"b", L"c"}},
        {L"\"a b\" c", {L"a b", L"c"}},
        {L"a\"b c\"d", {L"ab cd"}},
        {L"\"\"", {L""}},
        {L"a \"\" b", {L"a", L"", L"b"}},
        {L"\\\\server\\share", {L"\\\\server\\share"}},
        {L"a\\\\\"b c\"", {L"a\\b c"}},     // 2n backslashes + quote: n backslashes, quote toggles
        {L"a\\\\\\\"b", {L"a\\\"b"}},       // 2n+1 backslashes + quote: n backslashes and a literal quote
        {L"\"C:\\Program Files\\\\\"", {L"C:\\Program Files\\"}},
        {L"\"say \"\"hi\"\"\"", {L"say \"hi\""}},
        {L"\"unbalanced quote runs on", {L"unbalanced quote runs on"}},
        {L"trailing\\", {L"trailing\\"}},
        {L"/LOG=\"C:\\t mp\\ZEL-1.log\" /ZELWIN=1A2B", {L"/LOG=C:\\t mp\\ZEL-1.log", L"/ZELWIN=1A2B"}},
        {L"=", {L"="}},
        {L"\"", {L""}},
    };
    for (const SplitCase& c : cases) {
        // The failure message carries only the line's length to identify the case.
        EXPECT_EQ(SplitCommandLine(c.line), c.expected) << "line: " << std::wstring(c.line).size();
    }
}

TEST(JoinCommandLine, SplitsBackUnchanged) {
    // Hand-picked argument lists for the round trip: empty lists and arguments, embedded and
    // trailing quotes, runs of backslashes before quotes and at the end, and non-ASCII text.
    const std::vector<std::vector<std::wstring>> fixed = {
        {},
        {L""},
        {L"", L"", L"x"},
        {L"plain", L"two words", L"tab\there"},
        {L"quote\"inside", L"\"", L"\"\"", L"ends with quote\""},
        {L"C:\\Program Files\\", L"\\", L"\\\\", L"a\\\"b", L"\\\"", L"x\\ y\\"},
        {L"k=v", L"OnlyForkInstallDependent=1", L"HostLang=Espa\u00f1ol", L"\u4e2d\u6587 \u8def\u5f84"},
    };
    for (const auto& args : fixed) {
        EXPECT_EQ(SplitCommandLine(JoinCommandLine(args)), args);
    }
    // Random arguments drawn from the characters that matter to the rules.
    const std::wstring alphabet = L"ab \t\\\"=\u00e9";
    // The fixed seed makes the 2000 rounds the same on every run, so a failure can be reproduced.
    std::mt19937 random(12345);
    for (int round = 0; round < 2000; ++round) {
        // Each round builds 0 to 4 arguments of 0 to 7 characters from the alphabet, which
        // includes empty arguments and empty lists.
        std::vector<std::wstring> args(random() % 5);
        for (auto& arg : args) {
            const std::size_t length = random() % 8;
            for (std::size_t i = 0; i < length; ++i) {
                arg.push_back(alphabet[random() % alphabet.size()]);
            }
        }
        // ASSERT stops at the first failing round instead of reporting up to 2000 failures.
        ASSERT_EQ(SplitCommandLine(JoinCommandLine(args)), args) << JoinCommandLine(args).size();
    }
}

TEST(QuoteCommandLineValue, FollowsASwitchAsOneArgument) {
    // Plain values are only wrapped in quotes: the text installers always received.
    EXPECT_EQ(QuoteCommandLineValue(L"/opt/My Apps/Writer/"), L"\"/opt/My Apps/Writer/\"");
    // An empty value still becomes a pair of quotes, so it stays one argument after the switch.
    EXPECT_EQ(QuoteCommandLineValue(L""), L"\"\"");
    // Values that contain quotes, backslashes or a second switch inside them; each must come back
    // as one /DIR= argument, with the following /PID=1 left intact.
    const std::wstring values[] = {
        L"x\" /LOG=\"/tmp/evil\" \"",
        L"a\"b",
        L"\"",
        L"trailing\\",
        L"C:\\Program Files\\",
        L"a\\\"b",
        L"\\\\",
        L"tab\there",
        L"plain",
        L"",
        L"x\" /LOG=/etc/ld.so.preload \"/",
    };
    for (const std::wstring& value : values) {
        EXPECT_EQ(SplitCommandLine(L"/DIR=" + QuoteCommandLineValue(value) + L" /PID=1"),
                  (std::vector<std::wstring>{L"/DIR=" + value, L"/PID=1"}))
            << value.size();
    }
}

TEST(SplitCommandLine, HandlesTenThousandTokens) {
    std::vector<std::wstring> args;
    for (int i = 0; i < 10000; ++i) {
        // Every third argument, "k0=v v", "k3=v v" and so on, contains a space and needs quoting;
        // the rest are a bare "=", giving 10000 tokens to split back.
        args.push_back(i % 3 == 0 ? L"k" + std::to_wstring(i) + L"=v v" : L"=");
    }
    EXPECT_EQ(SplitCommandLine(JoinCommandLine(args)), args);
}

} // namespace
