// The run configuration file beside the packages: the user's choices and
// whether a download was under way, so that a later run can resume.
#pragma once

#include <string>

struct RunConfig {
    std::wstring Status = L"0";
    std::wstring JoinExp;
    std::wstring SelectLang;
    std::wstring InstallPath;
    std::wstring AgreeExtInstall = L"1";
    std::wstring TmpPackagePath;
    bool resumed = false; // Status read as a decimal integer equals 1
};

// Reads the file when it exists and parses with a "config" root; a missing child
// keeps its field. A missing, damaged or foreign file is ignored. Sets resumed.
void ReadRunConfig(RunConfig& config, const std::wstring& path);

// Replaces the file with the six values (through a temporary file and a rename).
// Does nothing in a fork run or without a path; failures are only logged.
void WriteRunConfig(const RunConfig& config, const std::wstring& path, bool fork);

// Clears resumed and, unless in a fork run, deletes the file.
void DeleteRunConfig(RunConfig& config, const std::wstring& path, bool fork);
