// The super properties that describe the machine: system type, kernel version,
// word size, the desktop user's language and the standard time-zone offset.
#pragma once

#include "analytics/client/properties_node.h"
#include "platform/system_info.h"

// "ostype" always; "os_version", "osbit", "oslang" and "oszone" too unless in
// privacy-postpone mode.
qm_analytics::PropertiesNode BuildOsProperties(bool privacyPostpone);

// "major.minor" of the running kernel; "0.0" when it cannot be read.
std::string OsVersionText();
// 64 for an x86-64 machine only; 32 for every other one, ARM64 included.
int OsBitOf(const MachineArch& arch);
// The standard bias in minutes divided by -60, truncated toward zero: UTC+8
// (-480) gives 8, UTC-5 (300) gives -5, UTC+5:30 (-330) gives 5.
int OsZoneOf(int standardBiasMinutes);
