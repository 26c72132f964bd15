// Batch bodies: gzip at level 9, base64 and percent-encoding, decoded again by
// the test's own decoder.
#include "analytics/client/batch_body.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/analytics/client/batch_decoder.h"

using namespace qm_analytics;

// Covers an empty array, a small record, 200000 highly compressible bytes, and 70000 random bytes
// from a fixed seed so that every run sees the same input.
TEST(BatchBodyTest, BodyDecodesBackToTheArrayAndUsesOnlyTheSafeCharacters) {
    std::mt19937 random(7);
    std::string binary(70000, '\0'); // more than two output chunks even compressed
    for (char& c : binary) {
        c = static_cast<char>(random());
    }
    const std::string arrays[] = {
        "[]",
        "[{\"distinct_id\":\"u\",\"event\":\"e\"}]",
        "[" + std::string(200000, 'x') + "]",
        binary,
    };
    for (const std::string& array : arrays) {
        std::string body;
        ASSERT_TRUE(EncodeBatchBody(array, body));
        ASSERT_EQ(body.rfind("data_list=", 0), 0u);
        // 17 is the 10 bytes of "data_list=" plus the 7 of "&gzip=1", which keeps the substrings
        // below in range.
        ASSERT_GE(body.size(), 17u);
        EXPECT_EQ(body.substr(body.size() - 7), "&gzip=1");
        const std::string payload = body.substr(10, body.size() - 17);
        // Base64 letters and digits pass through unchanged, and '+', '/' and '=' only appear
        // percent-encoded.
        EXPECT_EQ(payload.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789%"),
                  std::string::npos);
        const auto decoded = DecodeBatchBodyForTest(body);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(*decoded, array);
    }
}

TEST(BatchBodyTest, CompressedBytesAreOneGzipMemberAtMaximumCompression) {
    std::string compressed;
    ASSERT_TRUE(GzipCompress("[{\"a\":1},{\"a\":1},{\"a\":1}]", compressed));
    // 18 bytes is the smallest gzip member: a 10-byte header and an 8-byte trailer. It also keeps
    // index 8 in range.
    ASSERT_GE(compressed.size(), 18u);
    EXPECT_EQ(static_cast<unsigned char>(compressed[0]), 0x1F); // gzip magic
    EXPECT_EQ(static_cast<unsigned char>(compressed[1]), 0x8B);
    EXPECT_EQ(static_cast<unsigned char>(compressed[2]), 8); // deflate
    EXPECT_EQ(static_cast<unsigned char>(compressed[3]), 0); // no name, comment or extra field
    EXPECT_EQ(static_cast<unsigned char>(compressed[8]), 2); // XFL: slowest, best compression (level 9)
    EXPECT_EQ(GunzipForTest(compressed), "[{\"a\":1},{\"a\":1},{\"a\":1}]");
}

TEST(BatchBodyTest, PercentEncodingKeepsUnreservedBytesAndUsesUpperCaseHex) {
    struct Case {
        std::string in;
        std::string out;
    };
    // Only letters, digits and "-._~" pass through; every other byte, including NUL and high
    // bytes, becomes '%' and two upper-case hex digits.
    const Case cases[] = {
        {"AZaz09-._~", "AZaz09-._~"}, {"+/=", "%2B%2F%3D"},
        {" &%", "%20%26%25"},         {std::string("\0\x7F\x80\xFF", 4), "%00%7F%80%FF"},
        {"\xC3\xA4", "%C3%A4"},       {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PercentEncode(c.in), c.out);
    }
}
