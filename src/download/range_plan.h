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

// Seconds to wait after a failed attempt: min(2 × attempt + 1, 12).
int AttemptBackoffSeconds(int attempt);

} // namespace ns_ZOR
