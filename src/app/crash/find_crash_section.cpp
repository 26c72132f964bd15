// Crash address to module and section.
#include "app/crash/find_crash_section.h"

#include "platform/module_section.h"
#include "platform/text_convert.h"

// On failure all three outputs are reset, so a caller reusing them never reports a stale module;
// on success the UTF-8 path and section name are widened for the crash record and event.
bool FindCrashSection(std::uintptr_t address, std::wstring& modulePath, std::uint64_t& offset,
                      std::wstring& sectionName) {
    ModuleSection found;
    if (!FindModuleSection(address, found)) {
        modulePath.clear();
        sectionName.clear();
        offset = 0;
        return false;
    }
    modulePath = Utf8ToWide(found.modulePath);
    sectionName = Utf8ToWide(found.sectionName);
    offset = found.sectionOffset;
    return true;
}
