// The module, section and offset of a crash address, as the crash record and
// the crash event report them.
#pragma once

#include <cstdint>
#include <string>

// The module file holding address, the name of the section of that file holding
// it (whole, as the file names it: ".text", ".gcc_except_table") and the
// address's offset within the section. False, with an empty path and name and
// offset 0, for an address outside every loaded module or its sections.
bool FindCrashSection(std::uintptr_t address, std::wstring& modulePath, std::uint64_t& offset,
                      std::wstring& sectionName);
