// ELF load segments and section headers read from the module file.
#include "platform/linux/elf_sections.h"

#include <elf.h>

#include "platform/linux/full_io.h"

namespace {

// Section tables of real modules hold tens of entries; the cap bounds the time a
// damaged header can cost the crash path.
constexpr std::uint64_t kMaxSections = 1u << 16;
// Bound on program headers scanned, like kMaxSections for section headers.
constexpr std::uint64_t kMaxSegments = 1u << 12;

// Refuses offsets where offset + size would pass INT64_MAX before converting to the signed offset
// PreadFully takes.
bool ReadAt(int fd, void* data, std::size_t size, std::uint64_t offset) {
    int error = 0;
    return offset <= static_cast<std::uint64_t>(INT64_MAX) - size &&
           PreadFully(fd, data, size, static_cast<std::int64_t>(offset), error);
}

// Headers are read straight into native structs, so only files in the host's byte order are
// accepted.
bool NativeByteOrder(unsigned char data) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return data == ELFDATA2LSB;
#else
    return data == ELFDATA2MSB;
#endif
}

} // namespace

template <typename Header> bool CElfSections::ReadHeader(int fd) {
    Header header;
    if (!ReadAt(fd, &header, sizeof(header), 0)) {
        return false;
    }
    phoff_ = header.e_phoff;
    phnum_ = header.e_phnum;
    phentsize_ = header.e_phentsize;
    shoff_ = header.e_shoff;
    shnum_ = header.e_shnum;
    shentsize_ = header.e_shentsize;
    shstrndx_ = header.e_shstrndx;
    return true;
}

bool CElfSections::Open(int fd) {
    // Cleared first so that a failed Open leaves SectionAt refusing to search.
    fd_ = -1;
    unsigned char ident[EI_NIDENT];
    if (!ReadAt(fd, ident, sizeof(ident), 0) || ident[EI_MAG0] != ELFMAG0 || ident[EI_MAG1] != ELFMAG1 ||
        ident[EI_MAG2] != ELFMAG2 || ident[EI_MAG3] != ELFMAG3 || !NativeByteOrder(ident[EI_DATA])) {
        return false;
    }
    wide_ = ident[EI_CLASS] == ELFCLASS64;
    // A class that is neither 32- nor 64-bit fails.
    if (!(wide_ ? ReadHeader<Elf64_Ehdr>(fd) : ident[EI_CLASS] == ELFCLASS32 && ReadHeader<Elf32_Ehdr>(fd))) {
        return false;
    }
    // Entries smaller than the struct are not read at all: their count becomes 0.
    if (phentsize_ < (wide_ ? sizeof(Elf64_Phdr) : sizeof(Elf32_Phdr))) {
        phnum_ = 0;
    }
    if (shoff_ == 0 || shentsize_ < (wide_ ? sizeof(Elf64_Shdr) : sizeof(Elf32_Shdr))) {
        shnum_ = 0;
    }
    fd_ = fd;
    // Extended numbering: more sections than the header's fields hold keep the
    // count and the name table's index in section 0.
    if (shoff_ != 0 && (shnum_ == 0 || shstrndx_ == SHN_XINDEX) &&
        shentsize_ >= (wide_ ? sizeof(Elf64_Shdr) : sizeof(Elf32_Shdr))) {
        Section first{};
        const std::uint64_t count = shnum_;
        // shnum_ is briefly 1 so ReadSection's bound admits index 0. With 70000 sections, e_shnum
        // is 0 and section 0's size holds 70000, which the cap below lowers to 65536.
        shnum_ = 1;
        if (ReadSection(0, first)) {
            shnum_ = count == 0 ? first.size : count;
            if (shstrndx_ == SHN_XINDEX) {
                shstrndx_ = first.link;
            }
        } else {
            shnum_ = 0;
        }
    }
    if (shnum_ > kMaxSections) {
        shnum_ = kMaxSections;
    }
    if (phnum_ > kMaxSegments) {
        phnum_ = kMaxSegments;
    }
    return true;
}

// Reads each program header at phoff_ + i * phentsize_, skips non-PT_LOAD entries, and stops at
// the first visit returning true. It returns false on a read error or when no visit returned true.
template <typename Visit> bool CElfSections::ForEachLoadSegment(Visit visit) const {
    for (std::uint64_t i = 0; i < phnum_; ++i) {
        Segment segment{};
        const std::uint64_t at = phoff_ + i * phentsize_;
        if (wide_) {
            Elf64_Phdr header;
            if (!ReadAt(fd_, &header, sizeof(header), at)) {
                return false;
            }
            if (header.p_type != PT_LOAD) {
                continue;
            }
            segment = {header.p_offset, header.p_vaddr, header.p_filesz};
        } else {
            Elf32_Phdr header;
            if (!ReadAt(fd_, &header, sizeof(header), at)) {
                return false;
            }
            if (header.p_type != PT_LOAD) {
                continue;
            }
            segment = {header.p_offset, header.p_vaddr, header.p_filesz};
        }
        if (visit(segment)) {
            return true;
        }
    }
    return false;
}

bool CElfSections::LowestLoadAddress(std::uint64_t pageSize, std::uint64_t& address) const {
    bool found = false;
    std::uint64_t lowest = 0;
    ForEachLoadSegment([&](const Segment& segment) {
        if (!found || segment.vaddr < lowest) {
            lowest = segment.vaddr;
            found = true;
        }
        return false;
    });
    // The mask assumes pageSize is a power of two: vaddr 0x1234 with 0x1000 pages gives 0x1000.
    address = found ? lowest & ~(pageSize - 1) : 0;
    return found;
}

bool CElfSections::BiasOfMapping(std::uint64_t mapStart, std::uint64_t fileOffset, std::uint64_t pageSize,
                                 std::uint64_t& bias) const {
    return ForEachLoadSegment([&](const Segment& segment) {
        // A mapping may start at the page below the segment's file offset. It matches from that
        // page up to the segment's last file byte.
        const std::uint64_t first = segment.offset & ~(pageSize - 1);
        if (fileOffset < first || fileOffset >= segment.offset + segment.fileSize) {
            return false;
        }
        // The byte at segment.offset is loaded at segment.vaddr + bias, and the
        // mapping puts the byte at fileOffset at mapStart.
        bias = mapStart - (segment.vaddr - (segment.offset - fileOffset));
        return true;
    });
}

bool CElfSections::ReadSection(std::uint64_t index, Section& section) const {
    if (index >= shnum_) {
        return false;
    }
    const std::uint64_t at = shoff_ + index * shentsize_;
    if (wide_) {
        Elf64_Shdr header;
        if (!ReadAt(fd_, &header, sizeof(header), at)) {
            return false;
        }
        section = {header.sh_name,   header.sh_type, header.sh_flags, header.sh_addr,
                   header.sh_offset, header.sh_size, header.sh_link};
    } else {
        Elf32_Shdr header;
        if (!ReadAt(fd_, &header, sizeof(header), at)) {
            return false;
        }
        section = {header.sh_name,   header.sh_type, header.sh_flags, header.sh_addr,
                   header.sh_offset, header.sh_size, header.sh_link};
    }
    return true;
}

bool CElfSections::SectionAt(std::uint64_t linkAddress, char* name, std::size_t nameSize, std::uint64_t& offset) const {
    if (fd_ < 0 || nameSize == 0) {
        return false;
    }
    // Index 0 is skipped, since it is the reserved null section.
    for (std::uint64_t i = 1; i < shnum_; ++i) {
        Section section{};
        if (!ReadSection(i, section)) {
            return false;
        }
        // Only sections that occupy the module's address space; thread-local
        // templates (.tbss) overlap the sections that follow them.
        if ((section.flags & SHF_ALLOC) == 0 || section.size == 0 ||
            ((section.flags & SHF_TLS) != 0 && section.type == SHT_NOBITS)) {
            continue;
        }
        // Written as a difference so addr + size cannot overflow.
        if (linkAddress < section.addr || linkAddress - section.addr >= section.size) {
            continue;
        }
        offset = linkAddress - section.addr;
        name[0] = '\0';
        Section names{};
        // The name is filled only when the name table can be read and the name starts inside it.
        // Otherwise the section is still reported, with an empty name.
        if (ReadSection(shstrndx_, names) && section.name < names.size) {
            std::uint64_t room = names.size - section.name;
            std::size_t want = nameSize - 1;
            if (room < want) {
                want = static_cast<std::size_t>(room);
            }
            // The name ends at its terminator or, when longer, at the buffer's end.
            name[ReadAt(fd_, name, want, names.offset + section.name) ? want : 0] = '\0';
        }
        return true;
    }
    return false;
}
