// Small file and folder operations with plain results: false, 0 or empty on failure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

bool PathExists(const std::string& path);
bool IsDirectory(const std::string& path);

// Creates one folder level; true when it exists afterwards as a folder.
bool MakeDirectory(const std::string& path);

// Creates every missing level of an absolute folder path with mode (existing levels
// are left as they are); true when the whole path is a folder afterwards. For
// system locations only: it follows links, so a folder in a user's home is made
// through CUserHome instead.
bool MakeFolders(const std::string& folder, unsigned mode = 0755);

// path with one "/" at its end (an empty path stays empty).
std::string WithSlash(std::string path);

// Last modification time in seconds since 1970; 0 when it cannot be read.
std::int64_t GetFileModifyTime(const std::string& path);

struct DirEntry {
    std::string name;
    bool isDirectory;
};

// The entries of a folder without "." and ".."; empty when it cannot be read.
std::vector<DirEntry> ListDirectory(const std::string& folder);

bool RenameFile(const std::string& from, const std::string& to);
bool RemoveFile(const std::string& path);
// The same with the errno of a failed removal in error.
bool RemoveFile(const std::string& path, int& error);

// Writes a whole file through a temporary name, flush and rename, so readers
// see either the old or the new content, never a part. The temporary file is
// created new under a random name (never through a planted link), with mode; a
// symbolic link at path itself is replaced, not followed.
bool WriteFileAtomically(const std::string& path, const std::string& content, unsigned mode = 0600);
bool ReadWholeFile(const std::string& path, std::string& content, std::size_t limit = 1 << 20);
