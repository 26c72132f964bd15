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

} // namespace
