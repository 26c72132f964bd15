// Reading the process's own files in its private temporary folder without
// being led elsewhere: a path that names something else, a link, a FIFO or a
// file of another user is refused, and what is read is one consistent copy.
#pragma once

#include <cstddef>
#include <string>

// Reads the file at path, which must lie below the temporary folder
// (CPlatformPaths::TempFolder()) without "." or ".." levels. Every level below
// that folder is opened with O_NOFOLLOW and must be a folder of the effective
// user that no one else can write to; the file must be a regular file of the
// effective user with a single name. It is opened without blocking (a FIFO
// never stalls the caller) and read once: its last limit bytes when it is longer.
// False with error set otherwise: ENOENT when a level or the file is missing,
// ELOOP for a symbolic link, EXDEV for a path outside the folder, EINVAL when it
// is not a regular file (or a level not a folder), EPERM for another owner or a
// level others can write, EMLINK for a file with more than one name.
bool ReadPrivateTempFile(const std::string& path, std::size_t limit, std::string& content, int& error);
