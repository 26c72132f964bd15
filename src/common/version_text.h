// Version numbers as text: parsing and comparing them, a file's version marker,
// the installer's own version and the system's version.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The marker a package carries before its version: a string constant in a
// program, a comment line in a script ("# ZEL_FILE_VERSION=1.2.3.4").
inline constexpr char kFileVersionMarker[] = "ZEL_FILE_VERSION=";

// Four numbers read as "%d.%d.%d.%d"; parts that cannot be read are 0.
std::vector<int> ParseVersion(const std::wstring& text);

// Element-wise numeric comparison; the first difference decides and a list that
// is a prefix of the other is the smaller.
bool VersionLess(const std::vector<int>& a, const std::vector<int>& b);
bool VersionLess(const std::wstring& a, const std::wstring& b);

// The digits and dots after the first marker in the file's first 64 KiB that is
// followed by a digit (trailing dots dropped). False and empty when there is none.
bool GetFileVersionText(const std::wstring& path, std::wstring& version);
std::wstring GetFileVersionText(const std::wstring& path);

// The file version "%d.%d.%d.%d" of a version block (fixed information 40 bytes
// in, signature 0xFEEF04BD); empty when the block is too short or unsigned.
std::wstring VersionTextFromBlock(std::span<const std::uint8_t> block);

// The installer's own version: its version resource (the build's project
// version), else the marker in its executable; empty when neither exists.
std::wstring GetOwnVersionText();

// prefix + the kernel's "major.minor.build"; prefix alone when it cannot be read.
std::wstring GetOsVersionText(const std::wstring& prefix);
