// The process's own memory map (/proc/self/maps) read with descriptor calls and
// fixed buffers only, so that the crash path can use it inside a signal handler.
#pragma once

#include <climits>
#include <cstdint>

class CSignalSafeWriter;

struct MapsEntry {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    std::uint64_t offset = 0; // file offset of start
    std::uint64_t device = 0; // as makedev(major, minor)
    std::uint64_t inode = 0;
    bool executable = false;
    bool pathComplete = false; // false when the line was longer than the buffer
    char path[PATH_MAX + 1] = {};
};

class CProcessMaps {
public:
    // The mapping holding address; false when no mapping does.
    static bool Find(std::uintptr_t address, MapsEntry& entry);
    // Writes the whole map, as the kernel gives it, to out.
    static bool CopyTo(CSignalSafeWriter& out);
};
