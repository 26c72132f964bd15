// Where a task's byte ranges come from: the first split of a package over its
// connections, work stealing from a running range, the address a new range uses,
// and the pause between attempts.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ns_ZOR {

// Byte ranges (first, last inclusive) of a package of total bytes split over count
// connections: chunk = total / count rounded up; ranges that would start at or past
// the end are left out, so a package smaller than count bytes gets fewer ranges.
std::vector<std::pair<std::int64_t, std::int64_t>> PlanRanges(std::int64_t total, int count);

// Work stealing: a connection with more than 1 MiB remaining up to effectiveEnd
// gives away [newStart, effectiveEnd], its back half. False when it keeps it all.
bool PlanSplit(std::int64_t effectiveEnd, std::int64_t remaining, std::int64_t& newStart);

// The address with the fewest uses (the first in order on a tie), its count raised;
// empty when there is none.
std::string TakeLeastUsedAddress(std::map<std::string, int>& uses);

// Where one range stands: its first byte, the bytes of it written to the file,
// and its last byte (inclusive).
struct RangeProgress {
    std::int64_t start = 0;
    std::int64_t saved = 0;
    std::int64_t end = 0;
};
// What is not in the file yet: [start + saved, end] of every range where
// start + saved <= end, in the given order.
std::vector<std::pair<std::int64_t, std::int64_t>> MissingRanges(const std::vector<RangeProgress>& ranges);

// Seconds to wait after a failed attempt: min(2 × attempt + 1, 12).
int AttemptBackoffSeconds(int attempt);

} // namespace ns_ZOR
