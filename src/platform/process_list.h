// The machine's processes: who runs which executable, and ending one of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ProcessEntry {
    std::uint32_t pid = 0;
    std::string exePath;     // empty when it cannot be read (another user's process without root)
    std::string commandName; // the kernel's short command name (at most 15 bytes)
};

// A snapshot of the running processes; empty when /proc cannot be read.
std::vector<ProcessEntry> ListProcesses();

// Asks the process to end (SIGTERM), waits up to graceMs for it, then kills it
// (SIGKILL). True when it is gone afterwards (an exited child that nobody has
// waited for yet counts as gone).
bool TerminateProcessGracefully(std::uint32_t pid, int graceMs = 3000);
