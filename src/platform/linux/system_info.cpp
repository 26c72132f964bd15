// Machine architecture and kernel version from uname.
#include "platform/system_info.h"

#include <cstdlib>
#include <sys/resource.h>
#include <sys/utsname.h>

// Any machine name other than x86_64, aarch64 or arm64 (i686, for example) returns a default
// MachineArch, the same value GetMachineArch gives for a forced "x86".
MachineArch MachineArchFromName(const std::string& machine) {
    MachineArch arch;
    if (machine == "x86_64") {
        arch.is64Bit = true;
    } else if (machine == "aarch64" || machine == "arm64") {
        arch.is64Bit = true;
        arch.isArm64 = true;
    }
    return arch;
}

MachineArch GetMachineArch() {
    // A ZEL_ARCH of x86, x64 or arm64 replaces the uname answer; any other value falls through to
    // uname.
    if (const char* forced = std::getenv("ZEL_ARCH")) {
        const std::string name = forced;
        if (name == "x86") {
            return MachineArch{};
        }
        if (name == "x64") {
            return MachineArch{true, false};
        }
        if (name == "arm64") {
            return MachineArch{true, true};
        }
    }
    utsname names{};
    // A failing uname gives the default MachineArch, as an unknown machine name does.
    if (::uname(&names) != 0) {
        return MachineArch{};
    }
    return MachineArchFromName(names.machine);
}

// Reads up to three dot-separated numbers from the start and stops at the first other character:
// "5.15.0-91-generic" gives 5, 15, 0, and "6.8" gives 6, 8 with build left at 0.
bool ParseKernelRelease(const std::string& release, KernelVersion& version) {
    if (release.empty() || release[0] < '0' || release[0] > '9') {
        return false;
    }
    int parts[3] = {0, 0, 0};
    std::size_t pos = 0;
    for (int index = 0; index < 3; ++index) {
        if (pos >= release.size() || release[pos] < '0' || release[pos] > '9') {
            break;
        }
        long value = 0;
        while (pos < release.size() && release[pos] >= '0' && release[pos] <= '9') {
            value = value * 10 + (release[pos] - '0');
            // Any part above 0xFFFFFF fails the whole release, which also keeps value within int
            // range for the cast below.
            if (value > 0xFFFFFF) {
                return false;
            }
            ++pos;
        }
        parts[index] = static_cast<int>(value);
        if (pos >= release.size() || release[pos] != '.') {
            break;
        }
        ++pos;
    }
    version.major = parts[0];
    version.minor = parts[1];
    version.build = parts[2];
    return true;
}

bool GetKernelVersion(KernelVersion& version) {
    utsname names{};
    return ::uname(&names) == 0 && ParseKernelRelease(names.release, version);
}

std::uint64_t GetPeakResidentBytes() {
    rusage usage{};
    // ru_maxrss is signed; a negative value is refused before the unsigned cast and the
    // KiB-to-bytes multiplication.
    if (::getrusage(RUSAGE_SELF, &usage) != 0 || usage.ru_maxrss < 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024; // ru_maxrss is in KiB
}
