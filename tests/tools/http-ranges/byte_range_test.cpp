// Range headers as the download servers of tests and the demo read them.
#include "tools/http-ranges/byte_range.h"

#include <gtest/gtest.h>

namespace {

// Each case pairs a header and a body size with the expected answer. The loop reads first and last
// only for Satisfiable answers. Worked example: "bytes=-10" on 1000 bytes covers the last 10
// bytes, so 1000-10 gives 990 through 999. "bytes=1000-" starts at the size itself, so nothing can
// be served. Malformed or multi-range headers give None, and the server then sends the whole body
// instead of a 416.
TEST(ParseRange, ReadsOneRangeAndRefusesWhatCannotBeServed) {
    struct Case {
        const char* header;
        std::uint64_t size;
        RangeAnswer answer;
        std::uint64_t first;
        std::uint64_t last;
    };
    const Case cases[] = {
        {"bytes=0-99", 1000, RangeAnswer::Satisfiable, 0, 99},
        {"bytes=100-", 1000, RangeAnswer::Satisfiable, 100, 999},
        {"bytes=-10", 1000, RangeAnswer::Satisfiable, 990, 999},
        {"bytes=-5000", 1000, RangeAnswer::Satisfiable, 0, 999},      // suffix longer than the body
        {"bytes=900-5000", 1000, RangeAnswer::Satisfiable, 900, 999}, // last cut to the end
        {"bytes=999-999", 1000, RangeAnswer::Satisfiable, 999, 999},
        {"bytes=5000000000-5000000009", 6000000000, RangeAnswer::Satisfiable, 5000000000, 5000000009},
        {"bytes=1000-", 1000, RangeAnswer::Unsatisfiable, 0, 0},
        {"bytes=-0", 1000, RangeAnswer::Unsatisfiable, 0, 0},
        {"bytes=0-", 0, RangeAnswer::Unsatisfiable, 0, 0},
        {"bytes=0-9,20-29", 1000, RangeAnswer::None, 0, 0}, // several ranges: the whole body
        {"bytes=9-0", 1000, RangeAnswer::None, 0, 0},
        {"bytes=a-9", 1000, RangeAnswer::None, 0, 0},
        {"bytes= 1-9", 1000, RangeAnswer::None, 0, 0},
        {"bytes=+1-9", 1000, RangeAnswer::None, 0, 0},
        {"bytes=99999999999999999999-", 1000, RangeAnswer::None, 0, 0}, // past 64 bits
        {"items=0-9", 1000, RangeAnswer::None, 0, 0},
        {"bytes=5", 1000, RangeAnswer::None, 0, 0},
    };
    for (const Case& c : cases) {
        // The range is preset to 7,7, a value no case expects, so a Satisfiable answer that never
        // wrote the range still fails the checks below.
        ByteRange range{7, 7};
        EXPECT_EQ(ParseRange(c.header, c.size, range), c.answer) << c.header;
        if (c.answer == RangeAnswer::Satisfiable) {
            EXPECT_EQ(range.first, c.first) << c.header;
            EXPECT_EQ(range.last, c.last) << c.header;
        }
    }
    // The values are above 32 bits, so the 64-bit numbers must be printed in full. The first and
    // last positions are inclusive, and the total size follows the slash. The unsatisfied form
    // puts "*" where the range would be.
    EXPECT_EQ(ContentRangeValue({5000000000, 5000000009}, 6000000000), "bytes 5000000000-5000000009/6000000000");
    EXPECT_EQ(UnsatisfiedRangeValue(1000), "bytes */1000");
}

} // namespace
