// Folder probes over the platform's sandbox-aware locations.
#include "common/folder_probes.h"

#include <filesystem>

#include "common/path_utils.h"
#include "platform/file_probe.h"
#include "platform/file_system.h"
#include "platform/package_storage.h"
#include "platform/platform_paths.h"
#include "platform/process_identity.h"
#include "platform/text_convert.h"
#include "platform/user_folders.h"
#include "platform/volume_info.h"

namespace {

const wchar_t kDefaultSub[] = L"Quillmark";

std::wstring WideFolder(const std::string& folder) {
    return Utf8ToWide(WithSlash(folder));
}

std::wstring SubFolder(const std::wstring& base, const std::wstring& sub) {
    if (base.empty()) {
        return {};
    }
    // An empty sub uses the default folder name, and the result always ends in "/", so callers can
    // append file names directly.
    const std::wstring folder = base + (sub.empty() ? std::wstring(kDefaultSub) : sub) + L"/";
    CreateDirPath(folder); // failures show in the caller's write test
    return folder;
}

// The path with "." and ".." removed and symlinks of its existing part resolved,
// so that neither can hide a system folder.
std::filesystem::path Resolve(const std::string& path) {
    return std::filesystem::path(ResolveExistingPart(path));
}

// True when path is folder or lies below it (whole components).
bool IsWithin(const std::filesystem::path& path, const std::filesystem::path& folder) {
    // The comparison works on whole path components, so "/usrx/a" is not within "/usr".
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty()) {
            continue; // the empty last part of a folder written with a trailing "/"
        }
        if (p == path.end() || *p != *f) {
            return false;
        }
    }
    return true;
}

} // namespace

bool GetProgramFilesDirs(std::wstring& dir32, std::wstring& dirNative) {
    // Both outputs are the same folder under the platform's system path, and the call always
    // returns true.
    dir32 = WideFolder(CPlatformPaths::SystemPath("/opt"));
    dirNative = dir32;
    return true;
}

bool IsUnderSystemFolder(const std::wstring& path) {
    if (path.empty()) {
        return false;
    }
    // Resolving first means ".", ".." or a link cannot lead a system path past these checks; a
    // path that is still relative is rejected.
    const std::filesystem::path resolved = Resolve(WideToUtf8(path));
    if (!resolved.is_absolute()) {
        return false;
    }
    std::filesystem::path root = Resolve(CPlatformPaths::SystemPath("/"));
    if (!root.has_filename() && root != root.root_path()) {
        root = root.parent_path(); // "/sandbox/" as "/sandbox"
    }
    // A path outside the platform's root, for example a sandbox root, is never treated as a system
    // folder.
    if (!IsWithin(resolved, root)) {
        return false;
    }
    for (const char* folder : {"usr", "bin", "sbin", "etc", "boot", "opt"}) {
        if (IsWithin(resolved, root / folder)) {
            return true;
        }
    }
    // /lib, /lib32, /lib64, /libx32: the first component below the root begins with "lib".
    const std::filesystem::path below = resolved.lexically_relative(root);
    // For example, "/lib64/x" is relative "lib64/x" under a root of "/", and its first component
    // starts with "lib".
    return !below.empty() && below.begin()->string().rfind("lib", 0) == 0;
}

std::wstring GetTempSubDir(const std::wstring& sub) {
    return SubFolder(WideFolder(CPlatformPaths::TempFolder()), sub);
}

std::wstring GetPublicDocsSubDir(const std::wstring& sub) {
    return SubFolder(WideFolder(CPlatformPaths::SystemPath("/var/cache")), sub);
}

std::wstring GetExeSubDir(const std::wstring& sub) {
    return SubFolder(GetFileDir(GetModulePath()), sub);
}

std::wstring GetModulePath() {
    return Utf8ToWide(GetExecutablePath());
}

std::wstring GetModuleFileTitle() {
    return GetFileName(GetModulePath());
}

std::wstring GetShellUserLocalAppData() {
    return Utf8ToWide(GetDesktopUserDataHome());
}

std::uint64_t GetFreeDiskSpace(const std::wstring& folder) {
    return GetFreeBytes(WideToUtf8(folder));
}

std::vector<std::wstring> ListFixedDrives() {
    std::vector<std::wstring> drives;
    for (const std::string& drive : ListFixedMountPoints()) {
        drives.push_back(Utf8ToWide(drive));
    }
    return drives;
}

std::wstring GetSystemDrive() {
    return Utf8ToWide(SystemMountPoint());
}

std::wstring GetDriveOfPath(const std::wstring& path) {
    return Utf8ToWide(MountPointOf(WideToUtf8(path)));
}

bool IsFolderWritable(const std::wstring& folder) {
    if (folder.empty()) {
        return false;
    }
    // For example, "/opt/app" and "/opt/app/" both probe by creating "/opt/app/zel.tmp".
    const std::wstring probe = folder + (folder.back() == L'/' ? L"" : L"/") + L"zel.tmp";
    return ProbeFileCreation(WideToUtf8(probe));
}

bool IsSafeInstallFolder(const std::wstring& folder) {
    std::string path = WideToUtf8(folder);
    // Trailing slashes are stripped, but "/" alone is kept as it is.
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return IsPrivateFolder(path);
}
