// Running installers and checkers to their end, the machine's architecture, and
// finding running processes by their executable.
#pragma once

#include <cstdint>
#include <string>

// Runs the file at path with parameters (split with the Windows quoting rules into
// the argument vector) and waits for its end without a time limit; hide and block
// are only logged (as 0 and 1). Unless noLock, the file is opened read-only first
// and the process is started from that held descriptor, so the installer that runs
// is the file that was opened; with noLock a name without "/" is looked up in PATH.
// Returns the exit code (128 + n after signal n), or -1 with "[ERROR] RunExe
// failed! err=[%d]" when the file cannot be opened or started.
int RunExe(const std::wstring& path, const std::wstring& parameters, bool hide, bool block, bool noLock);

// Runs a command line (its first token is the program) with its output discarded,
// waits up to 20 seconds, then kills it. True only for exit code 0.
bool RunHidden(const std::wstring& commandLine);

// The machine is 64-bit (x86_64 or aarch64; ZEL_ARCH overrides), the analog of a
// 32-bit process running on 64-bit Windows.
bool IsWow64();
// The machine is ARM64.
bool IsArm64Machine();

// True when another process runs an executable whose file name is exeFileName
// (compared exactly); pid receives its id when given.
bool IsProcessRunning(const std::wstring& exeFileName, std::uint32_t* pid = nullptr);

// True when another process's executable path contains pathText (case-sensitive);
// pid receives the first such process's id. A folder text matches every program
// under that folder.
bool FindProcessByPathText(const std::wstring& pathText, std::uint32_t& pid);
