// The product series post and the related product ids against the maker
// servers, and both reached through the hooks the program installs.
#include <gtest/gtest.h>

#include "api/api_hooks.h"
#include "api/product_series.h"
#include "api/related_product_ids.h"
#include "common/client_identity.h"
#include "common/installed_products.h"
#include "config/local_product_xml.h"
#include "platform/registry.h"
#include "platform/text_convert.h"
#include "tests/api/api_test_support.h"
#include "tests/support/log_tail.h"

namespace {

// Paths the scripted servers answer on; relation requests carry the product id after this path.
const char kSeries[] = "/v1/product/series";
const char kRelation[] = "/v5/product/get-relation-pid";
const char kToken[] = "/v3/user/client/token";

TEST(ProductSeriesTest, BodyTextAndHostRule) {
    CMakerPair pair;
    // The primary refuses the series post, so it goes to the fallback; no switch warning is logged
    // here, as with the token request.
    pair.Primary().SetAnswer(kSeries, MakerAnswer::ErrorCode(500));
    CLogTail log;
    EXPECT_TRUE(PostProductSeries("3021", "{SERIES}"));
    const auto primary = pair.PrimaryLog(kSeries);
    const auto fallback = pair.FallbackLog(kSeries);
    ASSERT_EQ(primary.size(), 1u);
    ASSERT_EQ(fallback.size(), 1u);
    // The body writes product_id as a bare number and puts a space after the comma.
    EXPECT_EQ(fallback[0].body, R"({"product_id":3021, "client_sign":"{SERIES}"})");
    EXPECT_EQ(log.Count("[WARN] switch host domain."), 0);
    EXPECT_EQ(log.Count("[INFO] post info ok."), 1);
    // The token is fetched once, from the primary, with the version and product id headers that
    // the series post sets.
    const auto token = pair.PrimaryLog(kToken);
    ASSERT_EQ(token.size(), 1u);
    EXPECT_EQ(MakerHeader(token[0], "X-Prod-Ver"), "1.1.1");
    EXPECT_EQ(MakerHeader(token[0], "X-Prod-Id"), "3021");

    // With both hosts refusing, the post returns false and logs the fallback's whole answer.
    pair.Fallback().SetAnswer(kSeries, MakerAnswer::ErrorCode(501));
    EXPECT_FALSE(PostProductSeries("3021", "{SERIES}"));
    EXPECT_EQ(log.Count(R"([ERROR] post info failed! result=[{"code":501,"msg":"scripted error"}].)"), 1);

    // A serial is a JSON string whatever it holds.
    EXPECT_EQ(ProductSeriesBody("3021", "a\"b"), R"({"product_id":3021, "client_sign":"a\"b"})");
}

TEST(RelatedProductIdsTest, AskedOfTheFallbackHostAndCachedWhenNotEmpty) {
    CMakerPair pair;
    // Only the fallback is scripted: relation ids are asked of the fallback directly, and the zero
    // in the list is dropped from the result.
    pair.Fallback().SetAnswer(kRelation, MakerAnswer::Success(R"({"code":0,"data":[101, 0,202 ,  303]})"));
    CRelatedProductIds related;
    CLogTail log;
    EXPECT_EQ(related.Get(3021, "{REL}"), (std::vector<int>{101, 202, 303}));
    EXPECT_EQ(related.Get(3021, "{REL}"), (std::vector<int>{101, 202, 303}));
    // The second call is served from the cache, so the fallback journal holds a single request.
    const auto asked = pair.FallbackLog(kRelation);
    ASSERT_EQ(asked.size(), 1u);
    // The product id is appended to the path, not sent in a body.
    EXPECT_EQ(asked[0].path, "/v5/product/get-relation-pid/3021");
    EXPECT_TRUE(pair.PrimaryLog(kRelation).empty());
    EXPECT_EQ(MakerHeader(asked[0], "Authorization").rfind("Bearer ", 0), 0u);
    EXPECT_EQ(log.Count("[INFO] GetRelationProductIds, cache saved, product_id=[3021]"), 1);
    EXPECT_EQ(log.Count("[INFO] GetRelationProductIds, use cache, product_id=[3021], relation_count=[3]"), 1);

    // An empty list, a refusal and garbage are not kept: the next call asks again.
    const MakerAnswer uncached[] = {MakerAnswer(), MakerAnswer::ErrorCode(404), MakerAnswer::Garbage()};
    // Each of these answers gives an empty list, so id 77 is never cached: two calls make two
    // requests every time.
    for (const MakerAnswer& answer : uncached) {
        pair.Fallback().SetAnswer(kRelation, answer);
        const std::size_t before = pair.FallbackLog(kRelation).size();
        EXPECT_TRUE(related.Get(77, "{REL}").empty());
        EXPECT_TRUE(related.Get(77, "{REL}").empty());
        EXPECT_EQ(pair.FallbackLog(kRelation).size(), before + 2);
    }
}

// The program's start-up installs both hooks: product detection asks for the
// related ids, and loading the product document posts the product series.
TEST(ApiHooksTest, DetectionAndConfigurationReachTheMakerApi) {
    CMakerPair pair;
    pair.Fallback().SetAnswer(kRelation, MakerAnswer::Success(R"({"code":0,"data":[4712]})"));
    const std::wstring key = L"Software\\Quillmark\\Hooked Writer";
    // Registry entries for an installed product under id 4712, which the fallback names as related
    // to 9401.
    CRegistry::WriteDword(RegistryRoot::LocalMachine, key, L"PID", 4712, RegistryView::Native64);
    CRegistry::WriteString(RegistryRoot::LocalMachine, key, L"InstallInfo", L"1", RegistryView::Native64);
    CRegistry::WriteString(RegistryRoot::LocalMachine, key, L"Version", L"7.0", RegistryView::Native64);

    EXPECT_EQ(GetInstalledVersion(L"Quillmark", 9401), L""); // no hook yet: only 9401 itself is searched
    EXPECT_TRUE(pair.FallbackLog(kRelation).empty());

    // Once the hooks are installed, the lookup for 9401 asks the fallback for related ids, finds
    // 4712 in the registry and returns its version.
    InstallMakerApiHooks();
    EXPECT_EQ(GetInstalledVersion(L"Quillmark", 9401), L"7.0");
    const auto asked = pair.FallbackLog(kRelation);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].path, "/v5/product/get-relation-pid/9401");

    ProductConfig config;
    // Loading a product document posts the series to the primary, with the sign that
    // GetOrCreateClientSign gives for the brand.
    ASSERT_TRUE(LoadLocalXmlText("<Product><ProductBrand>Quillmark</ProductBrand><ProductName>Hooked "
                                 "Writer</ProductName><ProductID>9401</ProductID></Product>",
                                 config));
    const auto series = pair.PrimaryLog(kSeries);
    ASSERT_EQ(series.size(), 1u);
    EXPECT_EQ(series[0].body,
              "{\"product_id\":9401, \"client_sign\":\"" + WideToUtf8(GetOrCreateClientSign(L"Quillmark")) + "\"}");

    // Hooks and the registry key are global state; clearing them keeps later tests from reaching
    // the servers or the product through them.
    SetRelatedProductIdsProvider(nullptr);
    SetProductSeriesNotifier(nullptr);
    CRegistry::DeleteKey(RegistryRoot::LocalMachine, key, RegistryView::Native64);
}

} // namespace
