// Facts about the running process and others: ids, rights, liveness.
#pragma once

#include <cstdint>
#include <string>

// Administrator rights: the effective user is root.
bool IsProcessElevated();

std::uint32_t CurrentProcessId();

// The real user id of the calling process.
std::uint32_t CurrentUserId();

// The kernel's id of the calling thread (what log lines print).
std::uint64_t CurrentThreadId();

// True while a process with that id exists (zombies count as gone).
bool IsProcessAlive(std::uint32_t pid);

// The full path of the running executable; empty when it cannot be read.
std::string GetExecutablePath();

// The path to execute for a new instance of the running program: the file
// this process runs, whatever has since replaced or removed its path.
std::string GetRunningProgramExecPath();
