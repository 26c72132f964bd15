// The machine's super properties: word size and zone rules, and the values the
// platform reports in normal and privacy-postpone mode.
#include "analytics/events/os_properties.h"

#include <gtest/gtest.h>

#include "platform/locale_info.h"
#include "platform/time_zone.h"
#include "tests/support/scoped_env.h"

namespace {

// Only the name "x86_64" maps to 64; each of the other three shown, 64-bit ARM included, maps to
// 32.
TEST(OsProperties, OnlyX86_64CountsAs64Bit) {
    EXPECT_EQ(OsBitOf(MachineArchFromName("x86_64")), 64);
    EXPECT_EQ(OsBitOf(MachineArchFromName("aarch64")), 32);
    EXPECT_EQ(OsBitOf(MachineArchFromName("i686")), 32);
    EXPECT_EQ(OsBitOf(MachineArchFromName("armv7l")), 32);
}

// The bias is in minutes and the zone is its negation in whole hours, truncated toward zero. For
// example, -330 gives 5 rather than 6, 210 gives -3, and both -59 and 59 give 0.
TEST(OsProperties, ZoneIsTheStandardBiasInWholeHoursTowardZero) {
    struct Case {
        int bias;
        int zone;
    };
    const Case cases[] = {
        {-480, 8}, {300, -5}, {-330, 5}, {210, -3}, {-345, 5}, {0, 0}, {-59, 0}, {59, 0}, {-840, 14}, {720, -12},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OsZoneOf(c.bias), c.zone) << c.bias;
    }
}

// With LC_ALL and LC_MESSAGES cleared, LANG decides the language, and "de_DE.UTF-8" reduces to
// "de". TZ "IST-5:30" is five and a half hours east, which truncates to zone 5.
TEST(OsProperties, ValuesComeFromThePlatform) {
    CScopedEnv lcAll("LC_ALL", nullptr);
    CScopedEnv lcMessages("LC_MESSAGES", nullptr);
    CScopedEnv lang("LANG", "de_DE.UTF-8");
    CScopedEnv tz("TZ", "IST-5:30");
    struct Case {
        const char* arch;
        int bits;
    };
    // ZEL_ARCH selects the architecture name. Only "x64" reports 64 bits, and the JSON members
    // come out in alphabetical order.
    for (const Case c : {Case{"x64", 64}, Case{"arm64", 32}, Case{"x86", 32}}) {
        CScopedEnv arch("ZEL_ARCH", c.arch);
        KernelVersion kernel;
        ASSERT_TRUE(GetKernelVersion(kernel));
        // The expected version is built from the running kernel's major and minor numbers, so the
        // test holds on any host.
        const std::string version = std::to_string(kernel.major) + "." + std::to_string(kernel.minor);
        EXPECT_EQ(BuildOsProperties(false).ToJson(), R"({"os_version":")" + version + R"(","osbit":)" +
                                                         std::to_string(c.bits) +
                                                         R"(,"oslang":"de","ostype":"linux","oszone":5})")
            << c.arch;
    }
    // New York in any season: the standard offset, -5.
    CScopedEnv newYork("TZ", "EST5EDT,M3.2.0,M11.1.0");
    // The zone comes from the standard offset, five hours west, so it is -5 whatever daylight rule
    // applies on the day the test runs.
    EXPECT_NE(BuildOsProperties(false).ToJson().find(R"("oszone":-5)"), std::string::npos);
}

// Privacy-postpone mode drops every member except ostype.
TEST(OsProperties, PrivacyPostponeTellsOnlyTheSystemType) {
    EXPECT_EQ(BuildOsProperties(true).ToJson(), R"({"ostype":"linux"})");
}

} // namespace
