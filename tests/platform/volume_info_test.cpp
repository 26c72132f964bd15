// Fixed drives from a mount table, the sandbox's drive list, the mount holding a
// path, and free space.
#include "platform/volume_info.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

#include "tests/support/sandbox.h"
#include "tests/support/scoped_env.h"

namespace {

TEST(VolumeInfo, FixedMountsFromATable) {
    CSandbox sandbox;
    const std::string s = sandbox.Root();
    for (const char* folder : {"data", "data-bind", "with space", "over", "tmp", "nfs", "usb", "stick", "image",
                               "nodev", "nosuid", "helper"}) {
        std::filesystem::create_directories(s + "/" + folder);
    }
    WriteFileText(s + "/hosts", "127.0.0.1 localhost\n");
    const std::vector<std::string> lines = {
        "/dev/vda / ext4 rw,relatime 0 0",
        "proc /proc proc rw 0 0",
        "/dev/vdb " + s + "/data ext4 rw 0 0",
        "/dev/vdb " + s + "/data-bind ext4 rw 0 0",     // bind mount of the same disk
        "/dev/vda " + s + "/hosts ext4 rw 0 0",         // a file bind mount
        "tmpfs " + s + "/tmp tmpfs rw 0 0",             // not a disk file system
        "/dev/vdc " + s + "/with\\040space xfs rw 0 0", // escaped blank
        "/dev/vdd " + s + "/over ext4 rw 0 0",
        "tmpfs " + s + "/over tmpfs rw 0 0",       // hides the disk below it
        "/dev/vde " + s + "/missing ext4 rw 0 0",  // no such folder
        "server:/export " + s + "/nfs nfs rw 0 0", // network file system
        "/dev/sdb1 " + s + "/usb vfat rw 0 0",
        // Mounts the desktop user can make or rewrite are not fixed drives.
        "/dev/sdc1 " + s + "/stick vfat rw,nosuid,nodev,relatime,uid=1000,uhelper=udisks2 0 0",
        "/dev/loop0 " + s + "/image ext4 rw,relatime 0 0",
        "/dev/sdd1 " + s + "/nodev ext4 rw,nodev,relatime 0 0",
        "/dev/sde1 " + s + "/nosuid ext4 rw,nosuid 0 0",
        "/dev/sdf1 " + s + "/helper ext4 rw,uhelper=udisks2 0 0",
    };
    std::string table;
    for (const std::string& line : lines) {
        table += line + "\n";
    }
    WriteFileText(s + "/mounts", table);
    EXPECT_EQ(ReadFixedMounts(s + "/mounts"),
              (std::vector<std::string>{"/", s + "/data/", s + "/with space/", s + "/usb/"}));

    // The system drive leads even when its file system is not a disk one, and a
    // later disk mount of the root's device is not listed again.
    WriteFileText(s + "/mounts2", "/dev/vdb " + s +
                                      "/data ext4 rw 0 0\n"
                                      "overlay / overlay rw 0 0\n");
    EXPECT_EQ(ReadFixedMounts(s + "/mounts2"), (std::vector<std::string>{"/", s + "/data/"}));
    WriteFileText(s + "/mounts3", "/dev/vda / ext4 rw 0 0\n/dev/vda " + s + "/data ext4 rw 0 0\n");
    EXPECT_EQ(ReadFixedMounts(s + "/mounts3"), (std::vector<std::string>{"/"}));

    EXPECT_TRUE(ReadFixedMounts(s + "/no-such-table").empty());
}

TEST(VolumeInfo, SandboxDrivesComeFromZelDrives) {
    CSandbox sandbox;
    const std::string r = sandbox.Root();
    {
        CScopedEnv drives("ZEL_DRIVES", nullptr);
        EXPECT_EQ(ListFixedMountPoints(), (std::vector<std::string>{r + "/"}));
        EXPECT_EQ(SystemMountPoint(), r + "/");
    }
    const std::string list = r + "/c:" + r + "/mnt/d2/:relative:";
    CScopedEnv drives("ZEL_DRIVES", list.c_str());
    EXPECT_EQ(ListFixedMountPoints(), (std::vector<std::string>{r + "/c/", r + "/mnt/d2/"}));
    EXPECT_EQ(SystemMountPoint(), r + "/c/");
}

TEST(VolumeInfo, MountOfAPathIsTheLongestWholeComponentMatch) {
    CSandbox sandbox;
    const std::string r = sandbox.Root();
    const std::string list = r + ":" + r + "/mnt/d2";
    CScopedEnv drives("ZEL_DRIVES", list.c_str());
    struct Case {
        std::string path;
        std::string mount;
    };
    const Case cases[] = {
        {r + "/opt/App", r + "/"},
        {r + "/mnt/d2/opt/App", r + "/mnt/d2/"},
        {r + "/mnt/d2", r + "/mnt/d2/"},
        {r + "/mnt/d20/x", r + "/"}, // a longer name is not inside d2
        {"/elsewhere/x", "/"},
        {"relative/x", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MountPointOf(c.path), c.mount) << c.path;
    }
}

TEST(VolumeInfo, FreeBytes) {
    CSandbox sandbox;
    EXPECT_GT(GetFreeBytes(sandbox.Root()), 0u);
    EXPECT_GT(GetFreeBytes(sandbox.Path("not/yet/made")), 0u); // measured at the sandbox
    EXPECT_EQ(GetFreeBytes(""), 0u);
    EXPECT_EQ(GetFreeBytes("relative-name-that-does-not-exist"), 0u);
}

} // namespace
