// Range planning: the first split, work stealing, address choice, back-off.
#include "download/range_plan.h"

#include <algorithm>

namespace ns_ZOR {

namespace {

// A range is split only when more than this many bytes (1 MiB) remain, so each half handed to a
// new connection is at least 512 KiB.
constexpr std::int64_t kSplitThreshold = 1048576;

} // namespace

std::vector<std::pair<std::int64_t, std::int64_t>> PlanRanges(std::int64_t total, int count) {
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
    if (total <= 0 || count < 1) {
        return ranges;
    }
    // The chunk size is rounded up, so the last range takes the shortfall: total 10 over count 4
    // gives chunk 3 and ranges 0–2, 3–5, 6–8 and 9–9.
    const std::int64_t chunk = total / count + (total % count != 0 ? 1 : 0);
    for (int i = 0; i < count; ++i) {
        const std::int64_t from = i * chunk;
        // With total 2 over count 4, chunk is 1 and the loop stops when from reaches 2, leaving
        // only two ranges.
        if (from >= total) {
            break;
        }
        ranges.emplace_back(from, std::min(from + chunk - 1, total - 1));
    }
    return ranges;
}

bool PlanSplit(std::int64_t effectiveEnd, std::int64_t remaining, std::int64_t& newStart) {
    if (remaining <= kSplitThreshold) {
        return false;
    }
    // The given-away part [newStart, effectiveEnd] holds remaining / 2 + 1 bytes: effectiveEnd
    // 9,999,999 with 3,000,000 remaining gives newStart 8,499,999.
    newStart = effectiveEnd - remaining / 2;
    return true;
}

std::string TakeLeastUsedAddress(std::map<std::string, int>& uses) {
    auto best = uses.end();
    for (auto it = uses.begin(); it != uses.end(); ++it) {
        // The strict comparison keeps the earlier key on a tie, and std::map iterates in key
        // order.
        if (best == uses.end() || it->second < best->second) {
            best = it;
        }
    }
    if (best == uses.end()) {
        return {};
    }
    // Raising the count here makes the next call prefer another address.
    ++best->second;
    return best->first;
}

std::vector<std::pair<std::int64_t, std::int64_t>> MissingRanges(const std::vector<RangeProgress>& ranges) {
    std::vector<std::pair<std::int64_t, std::int64_t>> missing;
    for (const RangeProgress& range : ranges) {
        // A fully saved range has start + saved == end + 1 and is skipped.
        if (range.start + range.saved <= range.end) {
            missing.emplace_back(range.start + range.saved, range.end);
        }
    }
    return missing;
}

int AttemptBackoffSeconds(int attempt) {
    // Attempt 1 waits 3 s and attempt 5 waits 11 s; from attempt 6 on the wait stays at 12 s.
    return std::min(2 * attempt + 1, 12);
}

} // namespace ns_ZOR
