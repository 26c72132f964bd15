// Module of an address through dladdr; its section from the ELF file on disk.
#include "platform/module_section.h"

#include <cerrno>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/elf_sections.h"
#include "platform/linux/signal_safe_locator.h"
#include "platform/process_identity.h"

bool FindModuleSection(std::uintptr_t address, ModuleSection& out) {
    out = ModuleSection{};
    Dl_info info{};
    if (address == 0 || ::dladdr(reinterpret_cast<const void*>(address), &info) == 0 || info.dli_fbase == nullptr) {
        return false;
    }
    // The loader names the main program with an empty text.
    std::string path = info.dli_fname != nullptr ? info.dli_fname : "";
    if (path.empty()) {
        path = GetExecutablePath();
    }
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return false;
    }
    struct stat fileInfo {};
    CElfSections elf;
    std::uint64_t lowest = 0;
    char section[256] = {};
    std::uint64_t offset = 0;
    bool found = false;
    if (::fstat(fd, &fileInfo) == 0 && S_ISREG(fileInfo.st_mode) && elf.Open(fd) &&
        elf.LowestLoadAddress(SafePageSize(), lowest)) {
        // The loader's base is where the lowest load segment's page was mapped.
        const std::uint64_t bias = reinterpret_cast<std::uintptr_t>(info.dli_fbase) - lowest;
        const std::uint64_t linkAddress = address - bias;
        if (elf.SectionAt(linkAddress, section, sizeof(section), offset)) {
            out.modulePath = path;
            out.linkAddress = linkAddress;
            out.sectionName = section;
            out.sectionOffset = offset;
            found = true;
        }
    }
    ::close(fd);
    return found;
}
