// Time stamps, URL checks, number texts and the result message tables.
#include "common/text_probes.h"

#include <gtest/gtest.h>
#include <regex>

#include "platform/local_clock.h"
#include "platform/text_convert.h"

namespace {

// GetTimeText yields exactly fourteen digits starting with the current local year.
TEST(TextProbes, TimeText) {
    const int year = LocalNow().year;
    const std::string text = WideToUtf8(GetTimeText());
    EXPECT_TRUE(std::regex_match(text, std::regex("[0-9]{14}"))) << text;
    EXPECT_EQ(text.substr(0, 4), std::to_string(year));
}

// The parameter is joined with "?" when the URL has no query and with "&" when it has one; an
// empty URL gives just "?_t=".
TEST(TextProbes, TimestampParameter) {
    struct Case {
        const wchar_t* url;
        const wchar_t* prefix;
    };
    const Case cases[] = {
        {L"https://a.example/banner", L"https://a.example/banner?_t="},
        {L"https://a.example/banner?lang=en", L"https://a.example/banner?lang=en&_t="},
        {L"", L"?_t="},
    };
    for (const Case& c : cases) {
        const std::int64_t before = UnixTimeNow();
        const std::wstring url = AddTimestampParam(c.url);
        const std::int64_t after = UnixTimeNow();
        const std::wstring prefix = c.prefix;
        ASSERT_EQ(url.substr(0, prefix.size()), prefix);
        // The number after the prefix must lie between clock readings taken just before and just
        // after the call, so it is the current Unix time in seconds.
        const std::int64_t stamp = std::stoll(url.substr(prefix.size()));
        EXPECT_GE(stamp, before);
        EXPECT_LE(stamp, after);
    }
}

TEST(TextProbes, ValidHttpUrls) {
    struct Case {
        const wchar_t* text;
        bool valid;
    };
    // Surrounding spaces, tabs and CR/LF may be accepted, but the scheme must be lower-case http
    // or https and at least one non-blank character must follow "//". ftp and empty text are
    // rejected.
    const Case cases[] = {
        {L"http://a", true},       {L"http://", false},        {L"  http://a.b/  ", true},
        {L"\thttp://a\r\n", true}, {L"HTTP://example", false}, {L"https://", false},
        {L"https://a", true},      {L"https://a   ", true},    {L" https://a", false}, // untrimmed must begin with it
        {L"https:// ", false},     {L"ftp://example", false},  {L"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsValidHttpUrl(c.text), c.valid) << WideToUtf8(c.text);
    }
}

TEST(TextProbes, NumberTexts) {
    EXPECT_EQ(UIntToText(0), "0");
    // The largest unsigned 64-bit value prints in full.
    EXPECT_EQ(UIntToText(18446744073709551615ull), "18446744073709551615");
    EXPECT_EQ(IntToWide(-42), L"-42");
    EXPECT_EQ(IntToWide(7), L"7");
    // Hex text is upper-case, with no prefix and no zero padding.
    EXPECT_EQ(HexToWide(0x1A2B), L"1A2B");
    EXPECT_EQ(HexToWide(0), L"0");
    EXPECT_EQ(HexToWide(0xFFFFFFFFull), L"FFFFFFFF");
}

TEST(TextProbes, LaunchResultTexts) {
    struct Case {
        std::int64_t code;
        const wchar_t* text;
    };
    // Codes 0, 2, 3, 5, 8 and 26 to 32 have their own texts. The listed 1, 4 and -1 give "Unknown
    // error", while 33 and 42 give an empty text.
    const Case cases[] = {
        {0, L"The operating system is out of memory or resources."},
        {2, L"The specified file was not found."},
        {3, L"The specified path was not found."},
        {5, L"Access denied."},
        {8, L"There was not enough memory to complete the operation."},
        {26, L"A sharing violation occurred."},
        {27, L"File association information is incomplete or invalid."},
        {28, L"The DDE transaction could not be completed because the request timed out."},
        {29, L"The DDE transaction failed."},
        {30, L"The DDE transaction could not be completed because other DDE transactions were being processed."},
        {31, L"There is no application associated with the given file name extension."},
        {32, L"The dynamic-link library was not found."},
        {1, L"Unknown error"},
        {4, L"Unknown error"},
        {-1, L"Unknown error"},
        {33, L""},
        {42, L""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetShellExecuteErrorText(c.code), c.text) << c.code;
    }
}

TEST(TextProbes, InstallerExitTexts) {
    struct Case {
        int code;
        const wchar_t* text;
    };
    // Written as -2147483647 - 1 because 2147483648 does not fit in an int, so the smallest int
    // cannot be a single negated literal. It gets the same launch-failure text as -1. Code 0 gives
    // an empty text, 1 to 8 have their own texts, and 9 and 143 fall to the generic text.
    const Case cases[] = {
        {-1, L"Installer failed to launch (process not created)."},
        {-2147483647 - 1, L"Installer failed to launch (process not created)."},
        {0, L""},
        {1, L"Setup failed to initialize."},
        {2, L"The user clicked Cancel in the wizard before the actual installation started, or chose \"No\" on the "
            L"opening \"This will install...\" message box."},
        {3, L"A fatal error occurred while preparing to move to the next installation phase."},
        {4, L"A fatal error occurred during the actual installation process."},
        {5, L"The user clicked Cancel during the actual installation process, or chose Abort at an "
            L"Abort-Retry-Ignore box."},
        {6, L"The Setup process was forcefully terminated by the debugger."},
        {7, L"The Preparing to Install stage determined that Setup cannot proceed with installation."},
        {8, L"The Preparing to Install stage determined that Setup cannot proceed with installation, and that the "
            L"system needs to be restarted in order to correct the problem."},
        {9, L"Unknown error code."},
        {143, L"Unknown error code."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetInstallerExitText(c.code), c.text) << c.code;
    }
}

} // namespace
