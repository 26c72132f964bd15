// Maker addresses: built-in values, replaced by the environment.
#include "config/maker_addresses.h"

#include <gtest/gtest.h>

#include "tests/support/scoped_env.h"

TEST(MakerAddresses, EnvironmentReplacesEachPair) {
    struct Case {
        const char* analytics;
        const char* api;
        const char* web;
        MakerAddresses expected;
    };
    const MakerAddresses builtIn = [] {
        CScopedEnv a("ZEL_ANALYTICS_URLS", nullptr), b("ZEL_API_BASES", nullptr), c("ZEL_WEBTRACK_URL", nullptr);
        return GetMakerAddresses();
    }();
    ASSERT_FALSE(builtIn.analyticsPrimary.empty());
    ASSERT_FALSE(builtIn.apiFallback.empty());
    ASSERT_NE(builtIn.apiPrimary, builtIn.apiFallback);
    const Case cases[] = {
        {"http://127.0.0.1:1/ http://127.0.0.1:2", "http://a:3 http://b:4/", " http://w:5// ",
         {"http://127.0.0.1:1", "http://127.0.0.1:2", "http://a:3", "http://b:4", "http://w:5"}},
        // One address serves as primary and fallback.
        {"http://one:1", "http://api:2", nullptr,
         {"http://one:1", "http://one:1", "http://api:2", "http://api:2", builtIn.webTrack}},
        // Empty or blank variables leave the built-in values.
        {"", "   ", "", builtIn},
    };
    for (const Case& c : cases) {
        CScopedEnv a("ZEL_ANALYTICS_URLS", c.analytics), b("ZEL_API_BASES", c.api), w("ZEL_WEBTRACK_URL", c.web);
        const MakerAddresses got = GetMakerAddresses();
        EXPECT_EQ(got.analyticsPrimary, c.expected.analyticsPrimary) << c.analytics;
        EXPECT_EQ(got.analyticsFallback, c.expected.analyticsFallback) << c.analytics;
        EXPECT_EQ(got.apiPrimary, c.expected.apiPrimary) << c.api;
        EXPECT_EQ(got.apiFallback, c.expected.apiFallback) << c.api;
        EXPECT_EQ(got.webTrack, c.expected.webTrack);
    }
}

TEST(MakerAddresses, AnalyticsUrlsCarryTheProject) {
    CScopedEnv a("ZEL_ANALYTICS_URLS", "http://127.0.0.1:9/x/ http://127.0.0.1:8");
    const std::vector<std::string> urls = AnalyticsServerUrls("UA_Zel_Web");
    ASSERT_EQ(urls.size(), 2u);
    EXPECT_EQ(urls[0], "http://127.0.0.1:9/x/sa?project=UA_Zel_Web");
    EXPECT_EQ(urls[1], "http://127.0.0.1:8/sa?project=UA_Zel_Web");
}
