// Disks as the installer sees them: the fixed drives (mount points of disk file
// systems), the drive that holds a path, and the bytes free on it. Every drive
// text ends with "/", as a drive root does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The fixed drives, the system drive first. Under ZEL_ROOT: the folders of
// ZEL_DRIVES (D1:D2:…) or ZEL_ROOT alone. Otherwise ReadFixedMounts of the
// process's mount table.
std::vector<std::string> ListFixedMountPoints();

// The fixed drives of a mount table file in the /proc/self/mounts format: "/"
// first (the system drive, whatever its file system), then the mount points of
// /dev/ devices with a disk file system that are folders, in table order. A mount
// point counts once, as its last mount (which hides the earlier ones), and a
// device counts once, at its first listed mount, so bind mounts and subvolumes do
// not show one disk twice. Octal escapes (\040) are decoded. Empty when the file
// cannot be read. Takes the file as a parameter so that tests can give a table.
std::vector<std::string> ReadFixedMounts(const std::string& mountsFile);

// The first fixed drive.
std::string SystemMountPoint();

// The drive that holds an absolute path: the longest mount point that is the path
// or a whole-component prefix of it. Candidates are the fixed drives under
// ZEL_ROOT, every mount of the table otherwise; "/" when none matches; empty for a
// relative or empty path.
std::string MountPointOf(const std::string& path);

// Bytes available to the caller on the file system holding path (f_bavail ×
// f_frsize). A path that does not exist yet is measured at its nearest existing
// parent folder. 0 on failure.
std::uint64_t GetFreeBytes(const std::string& path);
