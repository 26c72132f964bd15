// Strict base64 decoding: the standard vectors, every byte value through a round
// trip, and the texts a strict decoder must refuse.
#include "net/base64.h"

#include <gtest/gtest.h>

namespace {

TEST(Base64Decode, DecodesTheStandardVectorsAndEveryEncodedText) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"Zg==", "f"},
        {"Zm8=", "fo"},
        {"Zm9v", "foo"},
        {"Zm9vYg==", "foob"},
        {"Zm9vYmE=", "fooba"},
        {"Zm9vYmFy", "foobar"},
        {"AP/+", std::string("\0\xff\xfe", 3)},
    };
    for (const auto& [text, expected] : cases) {
        std::string bytes = "left over";
        EXPECT_TRUE(Base64Decode(text, bytes)) << text;
        EXPECT_EQ(bytes, expected) << text;
    }
    // Every byte value at every position of a group, and every tail length.
    std::string all;
    for (int i = 0; i < 256 * 3 + 2; ++i) {
        all.push_back(static_cast<char>((i * 7 + i / 256) & 0xFF));
        std::string bytes;
        ASSERT_TRUE(Base64Decode(Base64Encode(all), bytes)) << all.size();
        ASSERT_EQ(bytes, all);
    }
}

TEST(Base64Decode, RefusesWhatIsNotStrictBase64) {
    const char* const cases[] = {
        "Zg=",          // not a whole group
        "Zg",           // padding missing
        "Zm9vY",        // five characters
        "Zg==Zg==",     // padding before the last group
        "Z===",         // a group of one character
        "Zh==",         // bits beyond the last byte set
        "Zm9=",         // bits beyond the last byte set
        "Zm 9v",        // white space
        "Zm9v\n",       // line break
        "Zm9v\r\nYmFy", // line break between groups
        "Zm-v",         // URL-safe alphabet
        "Zm_v",         // URL-safe alphabet
        "Zm=v",         // "=" inside a group
        "=Zm9",         // "=" at the start
        "Zm9v====",     // a group of padding only
    };
    for (const char* text : cases) {
        std::string bytes = "left over";
        EXPECT_FALSE(Base64Decode(text, bytes)) << text;
        EXPECT_TRUE(bytes.empty()) << text;
    }
    std::string bytes;
    EXPECT_FALSE(Base64Decode(std::string_view("Zm9\0", 4), bytes)); // a zero byte
}

} // namespace
