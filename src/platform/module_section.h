// Locating a code address: the module that holds it (through the dynamic
// loader) and the section of the module file on disk.
#pragma once

#include <cstdint>
#include <string>

struct ModuleSection {
    std::string modulePath;          // the module file
    std::uint64_t linkAddress = 0;   // the address in the module file's own terms
    std::string sectionName;         // the whole name, as the file has it
    std::uint64_t sectionOffset = 0; // the address's offset within that section
};

// False (and out empty) when no loaded module holds the address or no section of
// its file does.
bool FindModuleSection(std::uintptr_t address, ModuleSection& out);
