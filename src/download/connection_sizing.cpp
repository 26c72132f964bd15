// Connection sizing by memory and the flow-rate decision.
#include "download/connection_sizing.h"

#include <algorithm>

namespace ns_ZOR {

namespace {

// Equals 24 full buffers (24 × 5242880 = 125829120) minus one, so 120 MiB or more keeps the
// default sizing of 24 connections with full buffers.
constexpr std::uint64_t kMemoryForFullBuffers = 125829119;

} // namespace

ConnectionSizing SizeForMemory(std::uint64_t available) {
    ConnectionSizing sizing;
    if (available > kMemoryForFullBuffers) {
        return sizing;
    }
    // With 60 MiB (62914560), each of 24 connections gets 2621440 bytes. With 12 MiB the share is
    // 524288, which is below 1 MiB, so 12 connections of 1 MiB follow. Under 1 MiB, max still
    // keeps one connection.
    sizing.bufferBytes = static_cast<std::int64_t>(available / kUsualConnections);
    if (sizing.bufferBytes < kSmallBuffer) {
        sizing.bufferBytes = kSmallBuffer;
        sizing.connections = std::max(1, static_cast<int>(available / kSmallBuffer));
    }
    return sizing;
}

std::int64_t RangeBufferSizeFor(std::uint64_t available) {
    return available <= static_cast<std::uint64_t>(kFullBuffer) ? static_cast<std::int64_t>(available) : kFullBuffer;
}

int FlowDecision(std::int64_t taskGrowth, std::int64_t machineGrowth, int candidates, int connectionCount,
                 double& rate) {
    rate = -1;
    if (taskGrowth >= machineGrowth) {
        return 0;
    }
    rate = static_cast<double>(taskGrowth) / static_cast<double>(machineGrowth);
    // Between 0.79 and 0.81 neither branch fires and 0 comes back, so small swings around 0.8
    // change nothing.
    if (rate > 0.81 && candidates > connectionCount) {
        return -1;
    }
    if (rate < 0.79 && candidates < kMaxConnections) {
        return 1;
    }
    return 0;
}

} // namespace ns_ZOR
