// Byte ranges of HTTP requests ("Range: bytes=a-b"), shared by the servers that
// stand in for download hosts in tests and in the demo.
#pragma once

#include <cstdint>
#include <string>

struct ByteRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0; // inclusive
};

enum class RangeAnswer { None, Satisfiable, Unsatisfiable };

// One "bytes=a-b", "bytes=a-" or "bytes=-n" range of a body of size bytes. Several
// ranges or anything unparsable count as no range (the whole body is served); a
// range starting at or after the end, an empty suffix or any range of an empty
// body is unsatisfiable (416). A last position past the end is cut to the end.
RangeAnswer ParseRange(const std::string& header, std::uint64_t size, ByteRange& range);

// "bytes first-last/total" for a 206 answer.
std::string ContentRangeValue(const ByteRange& range, std::uint64_t total);
// "bytes */total" for a 416 answer.
std::string UnsatisfiedRangeValue(std::uint64_t total);
