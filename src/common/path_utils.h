// Path helpers shared by the log, the configuration and the installer Parts.
// The separator is "/".
#pragma once

#include <string>
#include <vector>

// The text up to and including the last "/"; empty when there is none.
std::string GetFileDir(const std::string& path);
std::wstring GetFileDir(const std::wstring& path);

// The text after the last "/" (the whole path when there is none); without
// keepExtension it is cut at its last dot.
std::string GetFileName(const std::string& path, bool keepExtension = true);
std::wstring GetFileName(const std::wstring& path, bool keepExtension = true);

// The file name's text from its last dot, dot included; empty when there is none.
// The path with one "/" at its end (an empty path stays empty), as the platform's WithSlash.
std::wstring WithSlash(const std::wstring& path);

std::string GetFileExt(const std::string& path);
std::wstring GetFileExt(const std::wstring& path);

// Creates every missing level of path (a trailing "/" is allowed); false at the
// first level that cannot be created.
bool CreateDirPath(const std::wstring& path);
bool CreateDirPath(const std::string& path);

// Appends folder + name for each file of folder; subfolders (folder + name + "/")
// are appended only with includeFolders and entered only with recurse. An empty
// folder lists nothing.
void ListDirFiles(const std::string& folder, bool recurse, bool includeFolders, std::vector<std::string>& out);
