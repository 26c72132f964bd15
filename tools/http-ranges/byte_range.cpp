// Parsing of a single byte range and the Content-Range values that answer it.
#include "tools/http-ranges/byte_range.h"

#include <algorithm>
#include <charconv>

namespace {

// Decimal digits only, no sign, no blanks; false when it does not fit 64 bits.
bool ReadNumber(const std::string& text, std::uint64_t& out) {
    // The digit check rejects empty text, signs and blanks before from_chars sees them; a value of
    // twenty or more digits that overflows 64 bits fails through from_chars' error code.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size();
}

} // namespace

// Example with size 1000: "bytes=-200" gives 800-999, "bytes=500-" gives 500-999, "bytes=900-2000"
// is cut to 900-999, "bytes=1000-" is Unsatisfiable, and "bytes=5-2" is None.
RangeAnswer ParseRange(const std::string& header, std::uint64_t size, ByteRange& range) {
    // A comma means several ranges, and those are answered as no range, not as a 416.
    if (header.rfind("bytes=", 0) != 0 || header.find(',') != std::string::npos) {
        return RangeAnswer::None;
    }
    const std::string rangeText = header.substr(6);
    const auto dash = rangeText.find('-');
    if (dash == std::string::npos) {
        return RangeAnswer::None;
    }
    const std::string a = rangeText.substr(0, dash);
    const std::string b = rangeText.substr(dash + 1);
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    // The suffix form fails as Unsatisfiable rather than None; a suffix as large as the body or
    // larger, such as -5000 of 1000, selects the whole body.
    if (a.empty()) {
        std::uint64_t suffix = 0;
        if (!ReadNumber(b, suffix) || suffix == 0) {
            return RangeAnswer::Unsatisfiable;
        }
        first = suffix >= size ? 0 : size - suffix;
        last = size == 0 ? 0 : size - 1;
    } else {
        if (!ReadNumber(a, first)) {
            return RangeAnswer::None;
        }
        if (b.empty()) {
            last = size == 0 ? 0 : size - 1;
        } else if (!ReadNumber(b, last) || last < first) {
            return RangeAnswer::None;
        }
        // For an empty body this clamps to 0, and the check below then turns the range into
        // Unsatisfiable.
        last = std::min(last, size == 0 ? 0 : size - 1);
    }
    if (size == 0 || first >= size) {
        return RangeAnswer::Unsatisfiable;
    }
    range = {first, last};
    return RangeAnswer::Satisfiable;
}

std::string ContentRangeValue(const ByteRange& range, std::uint64_t total) {
    return "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) + "/" + std::to_string(total);
}

std::string UnsatisfiedRangeValue(std::uint64_t total) {
    return "bytes */" + std::to_string(total);
}
