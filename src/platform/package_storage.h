// Operations on package files by path: creating one at its full size, hiding,
// sizing, cutting, renaming, reading its tail and flushing it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum class SizedFileResult { Ok = 0, NotCreated = 1, NotSized = 2, EmptyPath = 3 };

// Creates path at size bytes (posix_fallocate where the file system supports it,
// so a full disk is found at once, else ftruncate), replacing an existing file and
// creating missing folders. The file is created new (O_EXCL, O_NOFOLLOW): a name
// that reappears between the removal and the creation is refused. On failure the
// file is removed and error holds errno.
SizedFileResult CreateSizedFile(const std::string& path, std::int64_t size, int& error);

// True when no other user can change what folder holds: every level from the
// root is a real folder (no symbolic link) owned by root or by this process, and
// none is writable by group or others unless it has the sticky bit.
bool IsTrustedFolder(const std::string& folder);
// IsTrustedFolder, and the folder itself is writable by nobody else even with
// the sticky bit: what root creates or installs below it cannot be redirected
// by another user's link (a shared folder such as /tmp is refused).
bool IsPrivateFolder(const std::string& folder);

// Marks a file hidden where the file system allows (user.hidden extended attribute);
// the ".~P2S" name hides it anyway. Clearing removes the attribute.
void SetFileHidden(const std::string& path, bool hidden);

// Size in bytes, 0 when the file cannot be read.
std::int64_t GetFileSize64(const std::string& path);

// Cuts the file at size; errno-style code in error on failure.
bool TruncateFile(const std::string& path, std::int64_t size, int& error);

// rename(2), replacing the target; errno-style code in error on failure.
bool RenameReplacing(const std::string& from, const std::string& to, int& error);

// Reads count bytes at offset from the end of the file (negative offset); false on a short read.
bool ReadFromEnd(const std::string& path, std::int64_t offsetFromEnd, void* data, std::size_t count);

// Opens the file, fsyncs it, closes it: for the re-flush before a last digest.
// opened (when given) tells a file that could not be opened from a failed flush.
bool FlushFile(const std::string& path, int& error, bool* opened = nullptr);
