// How many connections a task runs and how big their buffers are: sizing by the
// available memory and growing or shrinking by the task's share of the machine's traffic.
#pragma once

#include <cstdint>

namespace ns_ZOR {

inline constexpr int kUsualConnections = 24;
inline constexpr int kMaxConnections = 48;
inline constexpr std::int64_t kFullBuffer = 5242880;
inline constexpr std::int64_t kSmallBuffer = 1048576;
inline constexpr std::int64_t kMinimumBufferSingle = 262144;
inline constexpr std::int64_t kMinimumBufferMany = 524288;

struct ConnectionSizing {
    int connections = kUsualConnections;
    std::int64_t bufferBytes = kFullBuffer;
};
// Connections and buffer per connection for the available physical memory: 24 full
// buffers while they fit, then smaller buffers, then fewer connections of 1 MiB.
ConnectionSizing SizeForMemory(std::uint64_t available);
// The buffer of a connection started during an attempt (a restart or a split).
std::int64_t RangeBufferSizeFor(std::uint64_t available);

// -1 (no split), 0 (one split) or 1 (two splits) from the task's and the machine's
// received-byte growth since the last decision; rate gets task / machine growth, or
// -1 when the task grew at least as much as the machine.
int FlowDecision(std::int64_t taskGrowth, std::int64_t machineGrowth, int candidates, int connectionCount,
                 double& rate);

} // namespace ns_ZOR
