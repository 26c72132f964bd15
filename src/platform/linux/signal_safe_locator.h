// Finds the module, link-time address and section of a code address from the
// process's memory map and the module file on disk, with descriptor calls only:
// the crash path cannot ask the dynamic loader, whose lock the crashed thread
// may hold.
#pragma once

#include <climits>
#include <cstdint>

struct SafeLocation {
    char path[PATH_MAX + 1] = {}; // the mapped file; empty when the address is in no file mapping
    bool haveLinkAddress = false;
    std::uint64_t linkAddress = 0; // the address in the module file's own terms (what addr2line takes)
    bool haveSection = false;
    char section[64] = {};
    std::uint64_t sectionOffset = 0;
};

// False when the address lies in no file mapping (zero-filled data past a
// module's last file page is such anonymous memory); true with whatever could be
// learnt otherwise (a file that cannot be read, or is no longer the mapped one,
// gives the path alone).
bool LocateAddressSafely(std::uintptr_t address, SafeLocation& out);

// The page size from the auxiliary vector (signal-safe).
std::uint64_t SafePageSize();
