// Locating code and data addresses of this process: the loader's answer and the
// memory map's answer agree with each other and with binutils' view of the files.
#include "platform/module_section.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/linux/signal_safe_locator.h"
#include "platform/process_identity.h"

// Declared extern "C" so that nm lists it under this exact name, and kept noinline and used so
// that a real function body exists in the program's .text whose address the cases can take; the
// arithmetic only gives it a body.
extern "C" __attribute__((noinline, used)) int zel_module_section_probe(int value) {
    return value * 3 + 1;
}

namespace {

namespace fs = std::filesystem;

// A const array at namespace scope, so the first case list expects its address inside the
// program's .rodata.
const char kReadOnlyProbe[] = "a constant of the test program";
// Initialised to a non-zero value, so it is expected in .data, while g_zeroProbe, with no
// initialiser, is expected in .bss.
int g_writableProbe = 42;
int g_zeroProbe;

// Runs argv through a PATH search and returns everything the child wrote to standard output;
// stderr is not captured, the exit status is ignored, and a failed pipe gives an empty string.
std::string Capture(const std::vector<std::string>& argv) {
    int fds[2];
    if (::pipe(fds) != 0) {
        return {};
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        ::close(fds[1]);
        std::vector<char*> args;
        for (const std::string& arg : argv) {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    // The parent closed its copy of the write end above, so read returns 0 once the child exits;
    // with that copy still open this loop would block forever.
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof(buffer))) > 0;) {
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return out;
}

// The symbol's value in the file, as nm prints it; 0 when nm does not list it.
std::uint64_t SymbolValue(const std::string& file, const std::string& symbol, bool dynamic) {
    // dynamic selects nm -D, which reads the file's dynamic symbol table.
    std::istringstream lines(Capture(dynamic ? std::vector<std::string>{"nm", "-D", "--defined-only", file}
                                             : std::vector<std::string>{"nm", "--defined-only", file}));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string value, type, name;
        // With --defined-only each line reads "value type name", so value is always the
        // hexadecimal address.
        fields >> value >> type >> name;
        // Matches the plain name or the name followed by '@' and a version tag; rfind from
        // position 0 is a prefix test.
        if (name == symbol || name.rfind(symbol + "@", 0) == 0) {
            return std::stoull(value, nullptr, 16);
        }
    }
    return 0;
}

std::uintptr_t AddressOf(const void* pointer) {
    return reinterpret_cast<std::uintptr_t>(pointer);
}

TEST(ModuleSectionTest, CodeAndDataOfTheProgramAndOfTheCLibrary) {
    struct Case {
        const char* what;
        std::uintptr_t address;
        const char* section;
        bool inProgram;
        const char* symbol; // checked against nm when set
    };
    // The "function + 5" case shows that an address inside a body, not only its first byte, maps
    // to .text; it has no symbol because nm gives only the start address.
    const Case cases[] = {
        {"function", AddressOf(reinterpret_cast<const void*>(&zel_module_section_probe)), ".text", true,
         "zel_module_section_probe"},
        {"function + 5", AddressOf(reinterpret_cast<const void*>(&zel_module_section_probe)) + 5, ".text", true,
         nullptr},
        {"constant", AddressOf(kReadOnlyProbe), ".rodata", true, nullptr},
        {"initialised variable", AddressOf(&g_writableProbe), ".data", true, nullptr},
        {"zero variable", AddressOf(&g_zeroProbe), ".bss", true, nullptr},
        {"C library function", AddressOf(reinterpret_cast<const void*>(&::getpid)), ".text", false, "getpid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModuleSection found;
        ASSERT_TRUE(FindModuleSection(c.address, found));
        EXPECT_EQ(found.sectionName, c.section);
        if (c.inProgram) {
            EXPECT_TRUE(fs::equivalent(found.modulePath, GetExecutablePath())) << found.modulePath;
        } else {
            EXPECT_EQ(fs::path(found.modulePath).filename(), "libc.so.6");
        }
        if (c.symbol != nullptr) {
            // Only symbol starts are compared with nm: the program's static table for the probe,
            // the dynamic table for the C library's getpid.
            EXPECT_EQ(found.linkAddress, SymbolValue(found.modulePath, c.symbol, !c.inProgram));
        }
        EXPECT_LE(found.sectionOffset, found.linkAddress);

        // The crash path's lookup through the memory map gives the same answer,
        // wherever the module's file is mapped (zero data past the file's last
        // page lies in anonymous memory, which names no file).
        if (std::string(c.section) == ".bss") {
            // .bss has no file behind it in the memory map, so the signal-safe lookup is not asked
            // for it.
            continue;
        }
        SafeLocation where;
        ASSERT_TRUE(LocateAddressSafely(c.address, where));
        EXPECT_TRUE(fs::equivalent(where.path, found.modulePath));
        EXPECT_TRUE(where.haveLinkAddress);
        EXPECT_EQ(where.linkAddress, found.linkAddress);
        EXPECT_TRUE(where.haveSection);
        EXPECT_STREQ(where.section, c.section);
        EXPECT_EQ(where.sectionOffset, found.sectionOffset);
    }
}

TEST(ModuleSectionTest, AddressesOutsideEveryModuleAreNotFound) {
    void* page = ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    const std::uintptr_t anonymous = AddressOf(page);
    ModuleSection found;
    SafeLocation where;
    // Mapped memory that belongs to no file: no module, in both lookups.
    EXPECT_FALSE(FindModuleSection(anonymous, found));
    EXPECT_FALSE(LocateAddressSafely(anonymous, where));
    ::munmap(page, 4096);
    // After munmap the former page is unmapped, and 0 and 0x10 lie in the lowest page; outputs
    // preset to "stale" must come back cleared even when the lookup fails.
    for (const std::uintptr_t address : {anonymous, std::uintptr_t{0}, std::uintptr_t{0x10}}) {
        SCOPED_TRACE(address);
        found.modulePath = "stale";
        EXPECT_FALSE(FindModuleSection(address, found));
        EXPECT_TRUE(found.modulePath.empty());
        EXPECT_TRUE(found.sectionName.empty());
        EXPECT_EQ(found.sectionOffset, 0u);
        EXPECT_FALSE(LocateAddressSafely(address, where));
        EXPECT_EQ(where.path[0], '\0');
    }
}

} // namespace
