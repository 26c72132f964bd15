// Machine architecture flags (uname names and the ZEL_ARCH override) and kernel release parsing.
#include "platform/system_info.h"

#include <cstdlib>
#include <gtest/gtest.h>

#include "tests/support/scoped_env.h"

namespace {

// A uname machine name sets is64Bit for x86_64 and aarch64, and isArm64 only for aarch64. The
// 32-bit names and the empty name set neither flag.
TEST(SystemInfo, MachineNamesGiveArchitectureFlags) {
    struct Case {
        const char* machine;
        bool is64Bit;
        bool isArm64;
    };
    const Case cases[] = {
        {"x86_64", true, false},  {"aarch64", true, true}, {"i686", false, false},
        {"armv7l", false, false}, {"", false, false},
    };
    for (const Case& c : cases) {
        const MachineArch arch = MachineArchFromName(c.machine);
        EXPECT_EQ(arch.is64Bit, c.is64Bit) << c.machine;
        EXPECT_EQ(arch.isArm64, c.isArm64) << c.machine;
    }
}

TEST(SystemInfo, ZelArchOverridesTheMachine) {
    struct Case {
        const char* value;
        bool is64Bit;
        bool isArm64;
    };
    const Case cases[] = {{"x86", false, false}, {"x64", true, false}, {"arm64", true, true}};
    for (const Case& c : cases) {
        // ZEL_ARCH is set for one loop iteration only and restored when arch goes out of scope.
        CScopedEnv arch("ZEL_ARCH", c.value);
        EXPECT_EQ(GetMachineArch().is64Bit, c.is64Bit) << c.value;
        EXPECT_EQ(GetMachineArch().isArm64, c.isArm64) << c.value;
    }
    // An unknown value is ignored: the answer is the real machine's.
    MachineArch real;
    {
        // The real answer is taken with ZEL_ARCH unset, in its own scope, so the variable is back
        // to normal before "sparc" is set.
        CScopedEnv arch("ZEL_ARCH", nullptr);
        real = GetMachineArch();
    }
    CScopedEnv arch("ZEL_ARCH", "sparc");
    EXPECT_EQ(GetMachineArch().is64Bit, real.is64Bit);
    EXPECT_EQ(GetMachineArch().isArm64, real.isArm64);
}

TEST(SystemInfo, KernelReleaseParsing) {
    struct Case {
        const char* release;
        bool ok;
        int major, minor, build;
    };
    // At most three leading dot-separated numbers are read, and missing parts become 0: "4" gives
    // 4, 0, 0. A fourth number or a '-' suffix is ignored, while a release not starting with a
    // digit, or an empty one, fails.
    const Case cases[] = {
        {"6.1.0-18-amd64", true, 6, 1, 0},
        {"6.18.44-fc-v1607", true, 6, 18, 44},
        {"5.10", true, 5, 10, 0},
        {"4", true, 4, 0, 0},
        {"3.2.1.9", true, 3, 2, 1},
        {"linux-6.1", false, 0, 0, 0},
        {"", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        KernelVersion version;
        EXPECT_EQ(ParseKernelRelease(c.release, version), c.ok) << c.release;
        if (c.ok) {
            EXPECT_EQ(version.major, c.major) << c.release;
            EXPECT_EQ(version.minor, c.minor) << c.release;
            EXPECT_EQ(version.build, c.build) << c.release;
        }
    }
    KernelVersion running;
    ASSERT_TRUE(GetKernelVersion(running));
    // The running kernel's release must parse, and its major number must be 3 or higher.
    EXPECT_GE(running.major, 3);
}

} // namespace
