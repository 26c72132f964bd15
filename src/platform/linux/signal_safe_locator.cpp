// Address to module and section through /proc/self/maps and the ELF file.
#include "platform/linux/signal_safe_locator.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/elf_sections.h"
#include "platform/linux/process_maps.h"
#include "platform/linux/signal_safe_writer.h"

namespace {

bool StartsWith(const char* text, const char* prefix) {
    for (; *prefix != '\0'; ++prefix, ++text) {
        if (*text != *prefix) {
            return false;
        }
    }
    return true;
}

} // namespace

std::uint64_t SafePageSize() {
    const unsigned long size = ::getauxval(AT_PAGESZ);
    return size != 0 ? size : 4096;
}

bool LocateAddressSafely(std::uintptr_t address, SafeLocation& out) {
    out = SafeLocation{};
    static MapsEntry entry; // the crash path runs once at a time; keeps the alternate stack small
    if (!CProcessMaps::Find(address, entry) || entry.path[0] != '/') {
        return false;
    }
    SafeCopy(out.path, sizeof(out.path), entry.path, SafeLength(entry.path));
    // Device nodes are never opened: opening one can have effects of its own.
    if (!entry.pathComplete || StartsWith(entry.path, "/dev/")) {
        return true;
    }
    int fd;
    do {
        fd = ::open(entry.path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return true;
    }
    struct stat info {};
    // Only the very file that is mapped: a module replaced on disk since it was
    // loaded has other sections.
    CElfSections elf;
    std::uint64_t bias = 0;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_dev == entry.device && info.st_ino == entry.inode &&
        elf.Open(fd) && elf.BiasOfMapping(entry.start, entry.offset, SafePageSize(), bias)) {
        out.haveLinkAddress = true;
        out.linkAddress = address - bias;
        out.haveSection = elf.SectionAt(out.linkAddress, out.section, sizeof(out.section), out.sectionOffset);
    }
    ::close(fd);
    return true;
}
