// Facts about the machine: its processor architecture and the kernel's version;
// and this process's peak memory.
#pragma once

#include <cstdint>
#include <string>

struct MachineArch {
    bool is64Bit = false;
    bool isArm64 = false;
};

// From the kernel's machine name (uname); ZEL_ARCH=x86|x64|arm64 replaces the
// answer so that tests can play any machine. Other ZEL_ARCH values are ignored.
MachineArch GetMachineArch();

// x86_64 is 64-bit; aarch64 is 64-bit and ARM64; any other name is 32-bit.
MachineArch MachineArchFromName(const std::string& machine);

struct KernelVersion {
    int major = 0;
    int minor = 0;
    int build = 0;
};

// The running kernel's release numbers; false when they cannot be read.
bool GetKernelVersion(KernelVersion& version);

// Reads the leading "major.minor.build" of a release text ("6.1.0-18-amd64" gives
// 6, 1, 0); missing parts are 0. False when the text does not begin with a digit.
bool ParseKernelRelease(const std::string& release, KernelVersion& version);

// The most resident memory this process has used so far, in bytes; 0 when unknown.
std::uint64_t GetPeakResidentBytes();
