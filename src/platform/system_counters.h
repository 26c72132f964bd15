// Machine readings the download engine sizes and grows its connections by:
// available memory and the machine's received bytes.
#pragma once

#include <cstdint>
#include <string>

// MemAvailable of /proc/meminfo in bytes (ZEL_MEM_AVAILABLE overrides it); 0 when unknown.
std::uint64_t GetAvailableMemory();

// The bytes every network interface has received (/proc/net/dev, all interfaces
// summed, loopback included), in 64 bits (ZEL_MACHINE_RX_BYTES overrides it, for
// tests); 0 when unknown.
std::uint64_t GetMachineRxBytes();

// The pure parsers behind the two readings above: MemAvailable of a /proc/meminfo
// text in bytes (0 when missing or not a number), and the sum of the receive-byte
// column of a /proc/net/dev text (0 when no interface line can be read; lines that
// cannot be read are left out).
std::uint64_t ParseMemAvailable(const std::string& meminfo);
std::uint64_t ParseNetDevRxBytes(const std::string& netdev);
