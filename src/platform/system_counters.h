// Machine readings the download engine sizes and grows its connections by:
// available memory and the machine's received bytes.
#pragma once

#include <cstdint>
#include <string>

// MemAvailable of /proc/meminfo in bytes (ZEL_MEM_AVAILABLE overrides it); 0 when unknown.
std::uint64_t GetAvailableMemory();

// InSegs of /proc/net/snmp × 1460, in 64 bits (ZEL_MACHINE_RX_BYTES overrides it,
// for tests); 0 when unknown.
std::uint64_t GetMachineRxBytes();

// The pure parsers behind the two readings above: MemAvailable of a /proc/meminfo
// text in bytes, and InSegs of a /proc/net/snmp text (the "Tcp:" header line names
// the column); 0 when the value is missing or not a number.
std::uint64_t ParseMemAvailable(const std::string& meminfo);
std::uint64_t ParseTcpInSegs(const std::string& snmp);
