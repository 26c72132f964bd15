// Where things go on this machine: program, temporary, shared and user folders,
// the fixed drives and their free space, and whether a folder can be written.
// Folder texts end with "/"; wide texts carry UTF-8 paths.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The program folder for 32-bit and for native packages: both are /opt/ (inside
// the sandbox under ZEL_ROOT). Always true.
bool GetProgramFilesDirs(std::wstring& dir32, std::wstring& dirNative);

// True when path lies in a system folder: /usr, /bin, /sbin, /lib*, /etc, /boot or
// the program folder /opt (inside the sandbox under ZEL_ROOT), compared on whole
// path components after "." and ".." and symlinks of existing parts are resolved.
bool IsUnderSystemFolder(const std::wstring& path);

// The temporary folder + sub + "/", created. Empty when there is no temporary folder.
std::wstring GetTempSubDir(const std::wstring& sub = L"Quillmark");
// The shared documents folder /var/cache/ + sub + "/", created.
std::wstring GetPublicDocsSubDir(const std::wstring& sub = L"Quillmark");
// The executable's folder + sub + "/", created; empty when the folder is unknown.
std::wstring GetExeSubDir(const std::wstring& sub = L"Quillmark");

// The running executable's full path, and its file name.
std::wstring GetModulePath();
std::wstring GetModuleFileTitle();

// The desktop user's data folder ($XDG_DATA_HOME or ~/.local/share/); empty when unknown.
std::wstring GetShellUserLocalAppData();

// Bytes free for the caller on the drive holding folder; 0 on failure.
std::uint64_t GetFreeDiskSpace(const std::wstring& folder);
// The fixed drives, the system drive first.
std::vector<std::wstring> ListFixedDrives();
// The system drive ("/" outside a sandbox).
std::wstring GetSystemDrive();
// The drive (mount point) that holds path; empty for a relative path.
std::wstring GetDriveOfPath(const std::wstring& path);

// Creates folder + "zel.tmp" for writing, closes and removes it: true when that
// worked. On failure errno tells why.
bool IsFolderWritable(const std::wstring& folder);
// Whether root may install below folder: only root can change it and every
// folder above it, so no other user can redirect what is written there.
bool IsSafeInstallFolder(const std::wstring& folder);
