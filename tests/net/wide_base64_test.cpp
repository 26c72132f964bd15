// Base64 of wide texts through their UTF-8 bytes.
#include "net/wide_base64.h"

#include <gtest/gtest.h>

namespace {

TEST(WideBase64, EncodesTheUtf8Bytes) {
    struct Case {
        std::wstring text;
        std::wstring encoded;
    };
    const Case cases[] = {
        {L"", L""},
        {L"M", L"TQ=="},
        {L"Man", L"TWFu"},
        {L"client_sign={a}", L"Y2xpZW50X3NpZ249e2F9"},
        {L"\u00e9", L"w6k="},           // two UTF-8 bytes
        {L"\u4e2d\u6587", L"5Lit5paH"}, // six UTF-8 bytes
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Base64EncodeWide(c.text), c.encoded);
    }
}

} // namespace
