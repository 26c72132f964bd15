// The cross-process message format: exact round trips and strict rejection.
#include "platform/window_datagram.h"

#include <gtest/gtest.h>

namespace {

TEST(WindowDatagram, RoundTrips) {
    WindowDatagram message;
    message.hwnd = 0x1A2B;
    message.message = 0x046F;
    message.wParam = 42;
    message.lParam = -7;
    // Decode is given the handle of the window that receives the bytes; the same bytes decode to
    // nothing against another handle, as the "other window" case shows.
    const auto decoded = CWindowDatagram::Decode(CWindowDatagram::Encode(message), 0x1A2B);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->message, 0x046Fu);
    EXPECT_EQ(decoded->wParam, 42u);
    EXPECT_EQ(decoded->lParam, -7);

    WindowDatagram copy;
    copy.hwnd = 0x1A2B;
    copy.message = WM_COPYDATA;
    copy.wParam = 0x99;
    copy.copyDataTag = 5;
    // The three-byte payload holds an embedded NUL, so the format must carry the payload's length
    // rather than stop at a terminator.
    copy.copyData = std::string("e\0v", 3);
    const auto decodedCopy = CWindowDatagram::Decode(CWindowDatagram::Encode(copy), 0x1A2B);
    ASSERT_TRUE(decodedCopy);
    EXPECT_EQ(decodedCopy->copyData, copy.copyData);
    EXPECT_EQ(decodedCopy->copyDataTag, 5u);
    EXPECT_EQ(decodedCopy->wParam, 0x99u);
}

TEST(WindowDatagram, RejectsMalformedInput) {
    WindowDatagram base;
    base.hwnd = 0x10;
    base.message = 0x8064;
    const std::string good = CWindowDatagram::Encode(base);
    WindowDatagram copy = base;
    copy.message = WM_COPYDATA;
    copy.copyData = "abcd";
    const std::string goodCopy = CWindowDatagram::Encode(copy);

    // Copies the encoding and overwrites one byte, so a single header field is corrupted while
    // everything else stays valid.
    auto with = [](std::string bytes, std::size_t at, char value) {
        bytes[at] = value;
        return bytes;
    };
    // Both of these encode without complaint but must not decode: WM_QUIT is never taken from
    // another process, and a payload is only allowed on WM_COPYDATA.
    WindowDatagram quit = base;
    quit.message = WM_QUIT;
    WindowDatagram payloadOnOther = copy;
    payloadOnOther.message = 0x8064;

    struct Case {
        const char* name;
        std::string bytes;
        HWND expected;
    };
    // "oversized" is one byte past the header plus the largest payload, so it is refused by length
    // before any field is looked at.
    const Case cases[] = {
        {"empty", "", 0x10},
        {"short", good.substr(0, 20), 0x10},
        {"wrong magic", with(good, 0, 'X'), 0x10},
        {"wrong version", with(good, 4, 9), 0x10},
        {"other window", good, 0x11},
        {"payload longer than declared", goodCopy + "x", 0x10},
        {"payload shorter than declared", goodCopy.substr(0, goodCopy.size() - 1), 0x10},
        {"payload on a plain message", CWindowDatagram::Encode(payloadOnOther), 0x10},
        {"quit from outside", CWindowDatagram::Encode(quit), 0x10},
        {"oversized", std::string(CWindowDatagram::kHeaderSize + CWindowDatagram::kMaxPayload + 1, 'Z'), 0x10},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(CWindowDatagram::Decode(c.bytes, c.expected)) << c.name;
    }
    // The unaltered encoding does decode, so each rejection above comes from its one change.
    EXPECT_TRUE(CWindowDatagram::Decode(good, 0x10));
}

} // namespace
