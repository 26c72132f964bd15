// Reads what the crash path needs from an ELF file on disk: its load segments
// and its section headers. Descriptor reads only (pread into fixed buffers), so
// it may run inside a signal handler. 32- and 64-bit files of the machine's byte
// order are read as the file's header says.
#pragma once

#include <cstddef>
#include <cstdint>

class CElfSections {
public:
    // Reads and checks the headers of the open file; false when it is not an ELF
    // file of this machine's byte order or its headers are out of bounds.
    bool Open(int fd);

    // The link-time address of the lowest load segment's first page (0 for a
    // position-independent module); false without a load segment.
    bool LowestLoadAddress(std::uint64_t pageSize, std::uint64_t& address) const;

    // The load bias of a module one of whose mappings starts at mapStart and
    // maps the file from fileOffset: runtime address = link-time address + bias.
    bool BiasOfMapping(std::uint64_t mapStart, std::uint64_t fileOffset, std::uint64_t pageSize,
                       std::uint64_t& bias) const;

    // The first allocated section holding the link-time address: its name as in
    // the file (cut to nameSize - 1 bytes) and the address's offset within it.
    bool SectionAt(std::uint64_t linkAddress, char* name, std::size_t nameSize, std::uint64_t& offset) const;

private:
    struct Segment {
        std::uint64_t offset;
        std::uint64_t vaddr;
        std::uint64_t fileSize;
    };
    struct Section {
        std::uint32_t name;
        std::uint32_t type;
        std::uint64_t flags;
        std::uint64_t addr;
        std::uint64_t offset;
        std::uint64_t size;
        std::uint32_t link;
    };

    // Takes the table positions from the file header of one ELF class.
    template <typename Header> bool ReadHeader(int fd);
    // Calls visit(segment) for each load segment until it returns true.
    template <typename Visit> bool ForEachLoadSegment(Visit visit) const;
    bool ReadSection(std::uint64_t index, Section& section) const;

    int fd_ = -1;
    bool wide_ = false; // 64-bit file
    std::uint64_t phoff_ = 0;
    std::uint64_t phnum_ = 0;
    std::uint64_t phentsize_ = 0;
    std::uint64_t shoff_ = 0;
    std::uint64_t shnum_ = 0;
    std::uint64_t shentsize_ = 0;
    std::uint64_t shstrndx_ = 0;
};
