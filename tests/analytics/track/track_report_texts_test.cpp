// The texts inside the track report: state codes, remark entries, installer
// event records (well-formed and hostile), joining limits and number forms.
#include "analytics/track/track_report_texts.h"

#include <gtest/gtest.h>

namespace {

// Status 0 gives 1017 unless the close type is "13", which gives 1013 whether or not it crashed.
// Status 1 gives 1015, or 1016 with close type "13" and a crash. Status 2 writes "10" and the code
// padded to two digits: 7 gives 1007, 0 gives 1000, 404 gives 10404 and -1 gives 10-1. Status 3 is
// 1000 for any code, and any other status is 1099.
TEST(TrackReportTexts, DownStateCodeCoversEveryStatus) {
    struct Case {
        int status;
        int code;
        const char* closeType;
        bool crashed;
        const char* expected;
    };
    const Case cases[] = {
        {0, 0, "", false, "1017"},  {0, 0, "3", false, "1017"}, {0, 0, "13", false, "1013"},
        {0, 0, "13", true, "1013"}, {1, 0, "", false, "1015"},  {1, 0, "13", true, "1016"},
        {2, 7, "", false, "1007"},  {2, 0, "", false, "1000"},  {2, 404, "", false, "10404"},
        {2, -1, "", false, "10-1"}, {3, 9, "", false, "1000"},  {3, 0, "13", true, "1000"},
        {4, 0, "", false, "1099"},  {-1, 0, "", false, "1099"},
    };
    for (const Case& c : cases) {
        // The streamed fields name the failing row, since the table has several rows with the same
        // expected text.
        EXPECT_EQ(DownStateCode(c.status, c.code, c.closeType, c.crashed), c.expected)
            << c.status << "/" << c.code << "/" << c.closeType << "/" << c.crashed;
    }
}

// Status 3 is 2000 whatever the code. Status 2 splits by code: 1 gives 2001, 5 gives 2002, and 0
// or -1 give 2003. Status 1 is 2004, and 0, 7 and -3 all fall to 2005.
TEST(TrackReportTexts, InstallStateCodeCoversEveryStatus) {
    struct Case {
        int status;
        int code;
        const char* expected;
    };
    const Case cases[] = {
        {3, 0, "2000"}, {3, 5, "2000"}, {2, 5, "2002"}, {2, 1, "2001"}, {2, -1, "2003"}, {2, 0, "2003"},
        {1, 0, "2004"}, {0, 0, "2005"}, {0, 5, "2005"}, {7, 1, "2005"}, {-3, 0, "2005"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(InstallStateCode(c.status, c.code), c.expected) << c.status << "/" << c.code;
    }
}

// The flag decides quoting: true wraps the value in quotes, and false puts it in as it stands, so
// it must already be valid JSON such as a number. An empty quoted value still gives a pair of
// quotes.
TEST(TrackReportTexts, RemarkEntryQuotesOnlyTextValues) {
    EXPECT_EQ(RemarkEntry(L"filemd5_12", L"abc", true), L"{\"filemd5_12\":\"abc\"}");
    EXPECT_EQ(RemarkEntry(L"install_err_12", L"-1", false), L"{\"install_err_12\":-1}");
    EXPECT_EQ(RemarkEntry(L"k", L"", true), L"{\"k\":\"\"}");
}

// Each accepted record becomes a one-member object keyed by the pid value. The event, time and
// data values are joined with commas into that member's text.
TEST(TrackReportTexts, InstallerEventRecordsOfTheAcceptedForm) {
    struct Case {
        const char* name;
        std::wstring message;
        std::wstring expected;
    };
    const Case cases[] = {
        {"typical", L"{\"pid\":\"123\",\"event\":\"page_show\",\"time\":\"1700000000\",\"data\":\"x\"}",
         L"{\"123\":\"page_show,1700000000,x\"}"},
        {"empty values", L"{\"pid\":\"\",\"event\":\"\",\"time\":\"\",\"data\":\"\"}", L"{\"\":\",,\"}"},
        // Every marker directly after the one before: all slices are empty but in range.
        {"markers back to back", L"1234567,\"event\"\",\"time\":\"\",\"data\":\"", L"{,,"},
        {"markers repeated later", L"{\"pid\":\"1\",\"event\":\"e\",\"time\":\"t\",\"data\":\",\"event\"\"}",
         L"{\"1\":\"e,t,,\"event\"\"}"},
    };
    for (const Case& c : cases) {
        std::wstring entry;
        // Both checks run for every case, so a case that is accepted but builds the wrong text
        // fails with its name.
        EXPECT_TRUE(InstallerEventEntry(c.message, entry)) << c.name;
        EXPECT_EQ(entry, c.expected) << c.name;
    }
}

TEST(TrackReportTexts, HostileInstallerEventRecordsAreDroppedWithoutReadingOutsideTheText) {
    const std::wstring good = L"{\"pid\":\"1\",\"event\":\"e\",\"time\":\"t\",\"data\":\"d\"}";
    // The padding goes in front of the closing quote and brace, inside the data value. The record
    // stays well-formed and only its length changes, so length alone decides the next two cases.
    std::wstring longest = good;
    longest.insert(longest.size() - 2, kInstallerEventMaxLength - good.size(), L'x');
    ASSERT_EQ(longest.size(), kInstallerEventMaxLength);
    std::wstring tooLong = longest;
    // One more character inside the data value, so the text is just one past the maximum.
    tooLong.insert(tooLong.size() - 2, L"x");

    struct Case {
        const char* name;
        std::wstring message;
        bool accepted;
    };
    const Case cases[] = {
        {"256 characters", longest, true},
        {"257 characters", tooLong, false},
        {"empty", L"", false},
        {"shorter than the skipped prefix", L"{\"a\"", false},
        {"no event marker", L"{\"pid\":\"1\",\"evnt\":\"e\",\"time\":\"t\",\"data\":\"d\"}", false},
        {"no time marker", L"{\"pid\":\"1\",\"event\":\"e\",\"tim\":\"t\",\"data\":\"d\"}", false},
        {"no data marker", L"{\"pid\":\"1\",\"event\":\"e\",\"time\":\"t\",\"dat\":\"d\"}", false},
        {"data before time", L"{\"pid\":\"1\",\"event\":\"e\",\"data\":\"d\",\"time\":\"t\"}", false},
        {"time before event", L"{\"pid\":\"1\",\"time\":\"t\",\"event\":\"e\",\"data\":\"d\"}", false},
        {"event marker before position 7", L",\"event\":\"e\",\"time\":\"t\",\"data\":\"d\"}", false},
        {"event marker at position 6", L"{\"abc\",\"event\":\"e\",\"time\":\"t\",\"data\":\"d\"}", false},
        // The closing quote of "event" is also the opening quote of the time marker.
        {"event and time markers overlap", L"{\"pid\":\"1\",\"event\",\"time\":\"t\",\"data\":\"d\"}", false},
        // The closing quote of the time marker is also the opening quote of the data marker.
        {"time and data markers overlap", L"{\"pid\":\"1\",\"event\":\"e\",\"time\":\",\"data\":\"d\"}", false},
        {"only the markers, overlapping", L",\"event\",\"time\":\",\"data\":\"", false},
    };
    for (const Case& c : cases) {
        // The output starts as a known text, so each rejected case also proves the function wrote
        // nothing to it.
        std::wstring entry = L"untouched";
        EXPECT_EQ(InstallerEventEntry(c.message, entry), c.accepted) << c.name;
        if (!c.accepted) {
            EXPECT_EQ(entry, L"untouched") << c.name;
        }
    }
}

// The limit is checked before each entry, on the text built so far. One entry may therefore carry
// the result past 2000 characters, but nothing is added after that.
TEST(TrackReportTexts, JoiningStopsOnceTheTextPasses2000Characters) {
    const std::wstring a1000(1000, L'a');
    const std::wstring b999(999, L'b');
    struct Case {
        const char* name;
        std::vector<std::wstring> entries;
        std::string expected;
    };
    const Case cases[] = {
        {"none", {}, ""},
        {"two", {L"{\"a\":1}", L"{\"b\":\"x\"}"}, "{\"a\":1},{\"b\":\"x\"}"},
        // Exactly 2000 characters is not past the limit, so the next entry is still
        // appended; after it the text is past the limit and joining stops.
        {"exactly at the limit",
         {a1000, b999, L"c", L"d"},
         std::string(1000, 'a') + "," + std::string(999, 'b') + ",c"},
        {"one entry past the limit", {std::wstring(2001, L'z'), L"y"}, std::string(2001, 'z')},
        {"wide text in UTF-8", {L"{\"k\":\"\u00e9\u4e2d\"}"}, "{\"k\":\"\xc3\xa9\xe4\xb8\xad\"}"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JoinRemarks(c.entries), c.expected) << c.name;
    }
}

TEST(TrackReportTexts, KeysJoinInOrderOrDash) {
    // An empty set gives "-" rather than an empty text. Keys come out in ascending order whatever
    // order they were written in, and the numbers paired with them never appear.
    EXPECT_EQ(JoinKeys({}), "-");
    EXPECT_EQ(JoinKeys({{"10.0.0.2", 1}, {"10.0.0.1", 5}}), "10.0.0.1,10.0.0.2");
}

// The bias is in minutes west, so the hour is its negation divided by 60, rounded half away from
// zero. -330 gives 5.5, which rounds to 6. 330 gives -6, printed as its 32-bit unsigned form
// 4294967290 (2^32 - 6). -29 gives 0.48, which rounds to 0.
TEST(TrackReportTexts, TimeZoneTextRoundsHalvesAwayFromZeroAndNegates) {
    struct Case {
        int bias;
        const char* expected;
    };
    const Case cases[] = {
        {0, "0"},   {-480, "8"},        {300, "4294967291"}, {-330, "6"}, {330, "4294967290"},
        {-30, "1"}, {30, "4294967295"}, {-29, "0"},          {-345, "6"}, {-780, "13"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TimeZoneText(c.bias), c.expected) << c.bias;
    }
}

TEST(TrackReportTexts, DigitsFieldNumbersAndFileNameParts) {
    // Only the digit characters are kept, in order, and a name with none gives an empty text.
    EXPECT_EQ(DigitsOf(L"zel_14394_setup"), "14394");
    EXPECT_EQ(DigitsOf(L"a1b2c3"), "123");
    EXPECT_EQ(DigitsOf(L"zel"), "");

    struct NumberCase {
        const char* text;
        int expected;
    };
    const NumberCase numbers[] = {
        {"4294967295", -1}, {"4294967291", -5}, {"7", 7},      {"0", 0}, {"", 0},
        {"abc", 0},         {"-5", -5},         {"12abc", 12}, {"-", 0}, {"2147483648", -2147483647 - 1},
    };
    for (const NumberCase& c : numbers) {
        EXPECT_EQ(FieldNumber(c.text), c.expected) << c.text;
    }

    EXPECT_EQ(FileNamePart("1234"), "1234");
    // Slashes, spaces and backslashes become underscores while dots stay. Each byte of a non-ASCII
    // character also becomes one underscore, so é, as two UTF-8 bytes, gives "__".
    EXPECT_EQ(FileNamePart("../../etc/x"), ".._.._etc_x");
    EXPECT_EQ(FileNamePart("a b\\c\xc3\xa9"), "a_b_c__");
}

} // namespace
