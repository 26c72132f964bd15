// The time zone bias follows TZ, including zones with half-hour offsets.
#include "platform/time_zone.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace {

TEST(TimeZone, BiasIsMinutesFromLocalTimeToUtc) {
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    struct Case {
        const char* tz;
        int bias;
    };
    // POSIX TZ names the offset west of UTC: "XST-8" is UTC+8.
    const Case cases[] = {
        {"UTC0", 0}, {"XST-8", -480}, {"YST5", 300}, {"IST-5:30", -330}, {"NST3:30", 210},
    };
    for (const Case& c : cases) {
        ::setenv("TZ", c.tz, 1);
        EXPECT_EQ(GetTimeZoneBias(), c.bias) << c.tz;
    }
    old ? ::setenv("TZ", saved.c_str(), 1) : ::unsetenv("TZ");
}

// The standard offset ignores daylight saving: a zone whose summer time covers
// the whole year still gives its standard bias, whatever today's date.
TEST(TimeZone, StandardBiasLeavesDaylightSavingOut) {
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    struct Case {
        const char* tz;
        int standardBias;
    };
    const Case cases[] = {
        {"UTC0", 0},
        {"XST-8", -480},
        {"EST5EDT,M3.2.0,M11.1.0", 300},
        {"CET-1CEST,M3.5.0,M10.5.0/3", -60},
        {"IST-5:30", -330},
        {"NST3:30NDT,M3.2.0,M11.1.0", 210},
        {"AAA3BBB,J1/0,J365/25", 180}, // summer time all year long
    };
    for (const Case& c : cases) {
        ::setenv("TZ", c.tz, 1);
        EXPECT_EQ(GetStandardTimeZoneBias(), c.standardBias) << c.tz;
    }
    ::setenv("TZ", "AAA3BBB,J1/0,J365/25", 1);
    EXPECT_EQ(GetTimeZoneBias(), 120); // what the clock shows now differs
    old ? ::setenv("TZ", saved.c_str(), 1) : ::unsetenv("TZ");
}

} // namespace
