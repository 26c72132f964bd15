// Whether a process was started by this one: the installer trusts messages from
// its own children (product installers it ran) and their children.
#pragma once

#include <cstdint>

// The parent of a live process, or 0 when it cannot be read (gone, or outside our view).
std::uint32_t ParentProcessId(std::uint32_t pid);

// True for this process and every process below it in the process tree.
bool IsSelfOrDescendant(std::uint32_t pid);
