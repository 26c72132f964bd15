// Section and segment lookups on ELF files built by the test: both classes, a
// long section name, sections that must not match, extended section numbering,
// and files that are cut short or are no ELF at all.
#include "platform/linux/elf_sections.h"

#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/support/sandbox.h"

namespace {

struct SectionLayout {
    const char* name;
    std::uint32_t type;
    std::uint64_t flags;
    std::uint64_t addr;
    std::uint64_t size;
};

struct SegmentLayout {
    std::uint64_t offset;
    std::uint64_t vaddr;
    std::uint64_t fileSize;
};

// The sections every built file has, after the null one and before the name table.
const SectionLayout kSections[] = {
    // A thread-local template at the same address as .text: never the answer.
    {".tbss", SHT_NOBITS, SHF_ALLOC | SHF_WRITE | SHF_TLS, 0x1000, 0x40},
    {".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, 0x1000, 0x100},
    {".a_rather_long_section_name", SHT_PROGBITS, SHF_ALLOC, 0x2000, 0x10},
    // Not part of the loaded image: its address 0 means nothing.
    {".comment", SHT_PROGBITS, 0, 0, 0x50},
    {".empty", SHT_PROGBITS, SHF_ALLOC, 0x3000, 0},
};

struct BuildOptions {
    bool extendedNumbering = false; // count and name table index in section 0
    std::vector<SegmentLayout> segments = {{0, 0, 0x2010}};
};

template <typename Ehdr, typename Phdr, typename Shdr>
std::string BuildElf(unsigned char elfClass, const BuildOptions& options) {
    std::string names(1, '\0');
    std::vector<std::uint32_t> nameOffsets;
    for (const SectionLayout& section : kSections) {
        nameOffsets.push_back(static_cast<std::uint32_t>(names.size()));
        names += section.name;
        names += '\0';
    }
    const auto shstrtabName = static_cast<std::uint32_t>(names.size());
    names += ".shstrtab";
    names += '\0';

    const std::size_t sectionCount = std::size(kSections) + 2;
    Ehdr header{};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = elfClass;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_DYN;
    header.e_version = EV_CURRENT;
    header.e_ehsize = sizeof(Ehdr);
    header.e_phoff = sizeof(Ehdr);
    header.e_phentsize = sizeof(Phdr);
    header.e_phnum = static_cast<std::uint16_t>(options.segments.size());
    const std::size_t namesOffset = sizeof(Ehdr) + options.segments.size() * sizeof(Phdr);
    header.e_shoff = namesOffset + names.size();
    header.e_shentsize = sizeof(Shdr);
    header.e_shnum = options.extendedNumbering ? 0 : static_cast<std::uint16_t>(sectionCount);
    header.e_shstrndx = options.extendedNumbering ? SHN_XINDEX : static_cast<std::uint16_t>(sectionCount - 1);

    std::string file(reinterpret_cast<const char*>(&header), sizeof(header));
    for (const SegmentLayout& layout : options.segments) {
        Phdr segment{};
        segment.p_type = PT_LOAD;
        segment.p_offset = layout.offset;
        segment.p_vaddr = layout.vaddr;
        segment.p_filesz = layout.fileSize;
        segment.p_memsz = layout.fileSize;
        file.append(reinterpret_cast<const char*>(&segment), sizeof(segment));
    }
    file += names;
    Shdr null{};
    if (options.extendedNumbering) {
        null.sh_size = sectionCount;
        null.sh_link = static_cast<std::uint32_t>(sectionCount - 1);
    }
    file.append(reinterpret_cast<const char*>(&null), sizeof(null));
    for (std::size_t i = 0; i < std::size(kSections); ++i) {
        Shdr section{};
        section.sh_name = nameOffsets[i];
        section.sh_type = kSections[i].type;
        section.sh_flags = kSections[i].flags;
        section.sh_addr = kSections[i].addr;
        section.sh_size = kSections[i].size;
        file.append(reinterpret_cast<const char*>(&section), sizeof(section));
    }
    Shdr table{};
    table.sh_name = shstrtabName;
    table.sh_type = SHT_STRTAB;
    table.sh_offset = namesOffset;
    table.sh_size = names.size();
    file.append(reinterpret_cast<const char*>(&table), sizeof(table));
    return file;
}

std::string Build(unsigned char elfClass, const BuildOptions& options = {}) {
    return elfClass == ELFCLASS64 ? BuildElf<Elf64_Ehdr, Elf64_Phdr, Elf64_Shdr>(elfClass, options)
                                  : BuildElf<Elf32_Ehdr, Elf32_Phdr, Elf32_Shdr>(elfClass, options);
}

// An open descriptor of a file with these bytes.
class CElfFile {
public:
    explicit CElfFile(const std::string& bytes) {
        static int next = 0;
        path_ = std::string(std::getenv("ZEL_ROOT")) + "/elf-" + std::to_string(next++);
        WriteFileText(path_, bytes);
        fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    }
    ~CElfFile() { ::close(fd_); }
    int Fd() const { return fd_; }

private:
    std::string path_;
    int fd_ = -1;
};

struct Lookup {
    bool found;
    std::string name;
    std::uint64_t offset;
};

Lookup SectionAt(const CElfSections& elf, std::uint64_t address, std::size_t nameSize = 64) {
    std::vector<char> name(nameSize, 'x');
    std::uint64_t offset = 99;
    const bool found = elf.SectionAt(address, name.data(), name.size(), offset);
    return {found, found ? std::string(name.data()) : std::string(), offset};
}

TEST(ElfSectionsTest, AddressesFindTheirAllocatedSectionInBothClasses) {
    struct Case {
        std::uint64_t address;
        bool found;
        const char* name;
        std::uint64_t offset;
    };
    const Case cases[] = {
        {0x1000, true, ".text", 0}, // not the thread-local template that starts there too
        {0x10ff, true, ".text", 0xff},
        {0x1100, false, "", 0}, // the end is outside
        {0x2005, true, ".a_rather_long_section_name", 5},
        {0x10, false, "", 0},   // inside .comment's range, which is not loaded
        {0x3000, false, "", 0}, // an empty section holds nothing
        {0xfff, false, "", 0},
    };
    for (const unsigned char elfClass : {ELFCLASS32, ELFCLASS64}) {
        for (const bool extended : {false, true}) {
            SCOPED_TRACE(std::to_string(elfClass) + (extended ? " extended numbering" : ""));
            BuildOptions options;
            options.extendedNumbering = extended;
            const CElfFile file(Build(elfClass, options));
            CElfSections elf;
            ASSERT_TRUE(elf.Open(file.Fd()));
            for (const Case& c : cases) {
                SCOPED_TRACE(c.address);
                const Lookup got = SectionAt(elf, c.address);
                EXPECT_EQ(got.found, c.found);
                if (c.found) {
                    EXPECT_EQ(got.name, c.name);
                    EXPECT_EQ(got.offset, c.offset);
                }
            }
        }
    }
}

TEST(ElfSectionsTest, ALongNameIsCutToTheBuffer) {
    const CElfFile file(Build(ELFCLASS64));
    CElfSections elf;
    ASSERT_TRUE(elf.Open(file.Fd()));
    const Lookup got = SectionAt(elf, 0x2000, 8);
    EXPECT_TRUE(got.found);
    EXPECT_EQ(got.name, ".a_rath");
}

TEST(ElfSectionsTest, LoadSegmentsGiveTheBias) {
    BuildOptions options;
    options.segments = {{0x1000, 0x401000, 0x800}, {0, 0x400000, 0x1000}, {0x3000, 0x603000, 0x200}};
    const CElfFile file(Build(ELFCLASS64, options));
    CElfSections elf;
    ASSERT_TRUE(elf.Open(file.Fd()));
    std::uint64_t lowest = 1;
    ASSERT_TRUE(elf.LowestLoadAddress(0x1000, lowest));
    EXPECT_EQ(lowest, 0x400000u);

    // The mapping of file offset 0x1000 at 0x7f0000001000 belongs to the segment
    // linked at 0x401000: everything moved by the same bias.
    std::uint64_t bias = 0;
    ASSERT_TRUE(elf.BiasOfMapping(0x7f0000001000, 0x1000, 0x1000, bias));
    EXPECT_EQ(bias, 0x7f0000001000u - 0x401000u);
    // A segment that does not start on a page: its mapping begins at the page below.
    ASSERT_TRUE(elf.BiasOfMapping(0x7f0000603000, 0x3000, 0x1000, bias));
    EXPECT_EQ(bias, 0x7f0000603000u - 0x603000u);
    // No segment maps that part of the file.
    EXPECT_FALSE(elf.BiasOfMapping(0x7f0000009000, 0x9000, 0x1000, bias));
}

TEST(ElfSectionsTest, DamagedOrForeignFilesGiveNoAnswerAndNoFault) {
    const std::string good = Build(ELFCLASS64);
    std::string otherOrder = good;
    otherOrder[EI_DATA] = ELFDATA2MSB;
    std::string badClass = good;
    badClass[EI_CLASS] = 7;
    const std::size_t header = sizeof(Elf64_Shdr);
    struct Case {
        const char* what;
        std::string bytes;
        bool opens;
        bool found; // the section at 0x2005 (the fourth header)
    };
    const Case cases[] = {
        {"empty", "", false, false},
        {"not ELF", "#!/bin/sh\necho hello\n", false, false},
        {"header cut short", good.substr(0, 20), false, false},
        {"other byte order", otherOrder, false, false},
        {"unknown class", badClass, false, false},
        // The section's header is there, the name table's is not: found, without a name.
        {"name table header cut off", good.substr(0, good.size() - header), true, true},
        // The table ends before the section's header.
        {"section table cut short", good.substr(0, good.size() - 4 * header), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CElfFile file(c.bytes);
        CElfSections elf;
        EXPECT_EQ(elf.Open(file.Fd()), c.opens);
        const Lookup got = SectionAt(elf, 0x2005);
        EXPECT_EQ(got.found, c.found);
        if (c.found) {
            EXPECT_EQ(got.name, "");
            EXPECT_EQ(got.offset, 5u);
        }
    }
}

} // namespace
