// Fixed drives from the mount table, the mount of a path, and statvfs.
#include "platform/volume_info.h"

#include <cstdio>
#include <cstdlib>
#include <set>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include "platform/file_system.h"
#include "platform/platform_paths.h"

namespace {

// Lists the mounts that count as fixed drives and maps a path to its mount and its free space.
// Entries are read from the kernel's mount table, decoded, then filtered by device, file system
// type and options. When a sandbox root is set, the drives come from the ZEL_DRIVES environment
// variable instead. Outside the sandbox "/" is first in the list, so SystemMountPoint returns it.
// MountPointOf picks the longest mount holding a path, and GetFreeBytes measures the nearest
// existing ancestor of a path.
constexpr const char* kMountTable = "/proc/self/mounts";

// The first four fields of one mount table line; device and mountPoint are decoded, type and
// options are kept as read.
struct MountEntry {
    std::string device;
    std::string mountPoint;
    std::string type;
    std::string options;
};

// "\040" and the like stand for blanks, tabs, line ends and backslashes.
std::string DecodeMountField(const std::string& field) {
    // Three octal digits after a backslash become one byte and i += 3 skips them; a backslash
    // followed by anything else is copied unchanged.
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits = field.substr(i + 1, 3);
            bool octal = true;
            for (char c : digits) {
                octal = octal && c >= '0' && c <= '7';
            }
            if (octal) {
                out.push_back(static_cast<char>(std::strtol(digits.c_str(), nullptr, 8)));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

// One entry per line with at least four blank-separated fields; shorter lines are skipped and an
// unreadable file gives an empty list. The "e" in the mode opens the file close-on-exec.
std::vector<MountEntry> ReadMountTable(const std::string& file) {
    std::vector<MountEntry> entries;
    FILE* in = std::fopen(file.c_str(), "re");
    if (in == nullptr) {
        return entries;
    }
    char line[8192];
    while (std::fgets(line, sizeof(line), in) != nullptr) {
        char device[4096];
        char mountPoint[4096];
        char type[256];
        char options[4096];
        if (std::sscanf(line, "%4095s %4095s %255s %4095s", device, mountPoint, type, options) == 4) {
            entries.push_back({DecodeMountField(device), DecodeMountField(mountPoint), type, options});
        }
    }
    std::fclose(in);
    return entries;
}

// Any type outside this set, such as tmpfs or nfs, is not a disk.
bool IsDiskFileSystem(const std::string& type) {
    static const std::set<std::string> kDiskTypes = {"ext2",   "ext3",    "ext4",     "xfs",     "btrfs", "vfat",
                                                     "exfat",  "ntfs",    "ntfs3",    "fuseblk", "f2fs",  "jfs",
                                                     "nilfs2", "hfsplus", "reiserfs", "bcachefs"};
    return kDiskTypes.count(type) != 0;
}

// Wrapping both sides in commas matches whole options only: "nodev" is found in "rw,nodev" but not
// in "rw,nodevices".
bool HasOption(const std::string& options, const std::string& option) {
    return ("," + options + ",").find("," + option + ",") != std::string::npos;
}

// A mount the desktop user may have made or can rewrite: removable media and loop
// mounts of their images (mounted nosuid/nodev, by udisks, under /media or
// /run/media) are no place for what root downloads and runs.
bool IsUserMount(const MountEntry& e) {
    return HasOption(e.options, "nosuid") || HasOption(e.options, "nodev") || HasOption(e.options, "uhelper=udisks2") ||
           e.device.rfind("/dev/loop", 0) == 0 || e.mountPoint.rfind("/media/", 0) == 0 ||
           e.mountPoint.rfind("/run/media/", 0) == 0;
}

// stat follows symlinks, so a mount point counts when whatever it resolves to is a folder.
bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Splits ZEL_DRIVES on ':' and keeps only absolute items, passed through WithSlash; "/a::rel:/b"
// keeps "/a" and "/b". With nothing kept, the sandbox root is the only drive.
std::vector<std::string> SandboxDrives() {
    std::vector<std::string> drives;
    const char* list = std::getenv("ZEL_DRIVES");
    const std::string text = list ? list : "";
    std::size_t start = 0;
    // An unset or empty variable skips the loop.
    while (start <= text.size() && !text.empty()) {
        const std::size_t end = text.find(':', start);
        const std::string item = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!item.empty() && item.front() == '/') {
            drives.push_back(WithSlash(item));
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    if (drives.empty()) {
        drives.push_back(WithSlash(CPlatformPaths::SandboxRoot()));
    }
    return drives;
}

// True when mount is path itself or a whole-component prefix of it (both end in "/"
// or path is the folder without its slash).
bool Holds(const std::string& mount, const std::string& path) {
    // The root mount holds every absolute path.
    if (mount == "/") {
        return true;
    }
    // bare drops the trailing slash so the folder itself matches: mount "/data/" holds "/data" and
    // "/data/x" but not "/database".
    const std::string bare = mount.substr(0, mount.size() - 1);
    return path == bare || path.compare(0, mount.size(), mount) == 0;
}

} // namespace

// Returns "/" followed by the other fixed mount points, one per device: a device already seen, at
// "/" or at an earlier point, is not listed again, so a second mount of the same partition is not
// a second drive. An empty or unreadable table gives an empty list.
std::vector<std::string> ReadFixedMounts(const std::string& mountsFile) {
    const std::vector<MountEntry> entries = ReadMountTable(mountsFile);
    std::vector<std::string> drives;
    if (entries.empty()) {
        return drives;
    }
    // A fixed mount is a /dev/ device with a disk file system type, not a user mount, whose mount
    // point is an existing folder.
    auto fixed = [&](std::size_t i) {
        const MountEntry& e = entries[i];
        return e.device.rfind("/dev/", 0) == 0 && IsDiskFileSystem(e.type) && !IsUserMount(e) &&
               IsFolder(e.mountPoint);
    };
    // Only the last mount on a point is visible.
    auto hidden = [&](std::size_t i) {
        for (std::size_t j = i + 1; j < entries.size(); ++j) {
            if (entries[j].mountPoint == entries[i].mountPoint) {
                return true;
            }
        }
        return false;
    };
    std::set<std::string> devices;
    // "/" is listed even when its own entry is not fixed, for example a root on a type outside the
    // disk set.
    drives.push_back("/");
    // The visible root device is recorded first so that other mounts of it are skipped in the next
    // pass.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].mountPoint == "/" && !hidden(i) && fixed(i)) {
            devices.insert(entries[i].device);
        }
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const MountEntry& e = entries[i];
        if (e.mountPoint == "/" || hidden(i) || !fixed(i) || devices.count(e.device) != 0) {
            continue;
        }
        devices.insert(e.device);
        drives.push_back(WithSlash(e.mountPoint));
    }
    return drives;
}

// The result is never empty: SandboxDrives keeps at least one drive, and the mount table result
// falls back to "/".
std::vector<std::string> ListFixedMountPoints() {
    if (!CPlatformPaths::SandboxRoot().empty()) {
        return SandboxDrives();
    }
    std::vector<std::string> drives = ReadFixedMounts(kMountTable);
    if (drives.empty()) {
        drives.push_back("/");
    }
    return drives;
}

std::string SystemMountPoint() {
    // front() relies on ListFixedMountPoints never returning an empty list.
    return ListFixedMountPoints().front();
}

// Returns the longest candidate that holds path, or "/" when none does; an empty or relative path
// gives an empty string. Every table entry is a candidate here, not only fixed drives:
// "/home/ann/x" with mounts "/" and "/home" gives "/home/".
std::string MountPointOf(const std::string& path) {
    if (path.empty() || path.front() != '/') {
        return {};
    }
    std::vector<std::string> candidates;
    if (!CPlatformPaths::SandboxRoot().empty()) {
        candidates = SandboxDrives();
    } else {
        for (const MountEntry& entry : ReadMountTable(kMountTable)) {
            candidates.push_back(WithSlash(entry.mountPoint));
        }
    }
    std::string best = "/";
    for (const std::string& mount : candidates) {
        // Only a strictly longer match replaces best, so "/" stays unless a longer mount holds the
        // path.
        if (mount.size() > best.size() && Holds(mount, path)) {
            best = mount;
        }
    }
    return best;
}

// Returns f_bavail blocks of f_frsize bytes, the space left to unprivileged users, or 0. A path
// that does not exist yet is measured at its nearest existing ancestor: "/data/new/file", then
// "/data/new", then "/data" are tried.
std::uint64_t GetFreeBytes(const std::string& path) {
    if (path.empty()) {
        return 0;
    }
    std::string probe = path;
    while (!probe.empty()) {
        struct statvfs info {};
        if (::statvfs(probe.c_str(), &info) == 0) {
            return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
        }
        struct stat st {};
        // When the path exists but statvfs failed, walking up could reach a different file system,
        // so no parent is measured.
        if (::lstat(probe.c_str(), &st) == 0) {
            return 0; // it exists but cannot be measured
        }
        while (probe.size() > 1 && probe.back() == '/') {
            probe.pop_back();
        }
        const std::size_t slash = probe.rfind('/');
        if (slash == std::string::npos || probe == "/") {
            return 0;
        }
        // A parent right under the root, such as "/data", becomes "/" instead of an empty string.
        probe.resize(slash == 0 ? 1 : slash);
    }
    return 0;
}
