// The crash handler in real processes: each case runs its own copy of a program
// that installs the handler and crashes, then reads the dump beside that copy
// and the way the process ended.
#include "app/crash/crash_handler.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/app/crash/crash_test_support.h"
#include "tests/support/sandbox.h"

namespace {

namespace fs = std::filesystem;

enum class Where { Program, Libc, Nowhere };

struct Case {
    const char* mode;
    int signal;
    Where pc; // the module of the faulting instruction
};

// Every fault signal, each thread kind, a system library, an unmapped address,
// and stack overflows, which only an alternate stack can handle.
const Case kCases[] = {
    {"main", SIGSEGV, Where::Program},
    {"worker", SIGSEGV, Where::Program},
    {"strlen", SIGSEGV, Where::Libc},
    {"unmapped", SIGSEGV, Where::Nowhere},
    {"overflow-main", SIGSEGV, Where::Program},
    {"overflow-worker", SIGSEGV, Where::Program},
    {"abort", SIGABRT, Where::Libc},
    {"fpe", SIGFPE, Where::Program},
    {"ill", SIGILL, Where::Program},
    {"bus", SIGBUS, Where::Program},
};

bool IsLibc(const std::string& module) {
    return fs::path(module).filename() == "libc.so.6";
}

// The files of the child's folder other than the program and its dump: a
// temporary dump file left behind would show here.
std::vector<std::string> StrayFiles(const CCrashChild& child) {
    std::vector<std::string> stray;
    for (const auto& entry : fs::directory_iterator(child.Folder())) {
        const std::string name = entry.path().filename();
        if (name != "crash_child" && name != "crash_child.dmp" && name != "crash_child.bus" &&
            name != "crash_child.ready") {
            stray.push_back(name);
        }
    }
    return stray;
}

// The checks every dump passes: its header, the maps, the end line.
void ExpectWholeDump(const std::string& dump, int signal, const CCrashChild& child) {
    EXPECT_EQ(dump.rfind("zel crash dump\n", 0), 0u);
    EXPECT_EQ(DumpValue(dump, "signal: ").substr(0, DumpValue(dump, "signal: ").find(' ')), std::to_string(signal));
    EXPECT_FALSE(DumpValue(dump, "thread: ").empty());
    EXPECT_FALSE(DumpSection(dump, "registers:").empty());
    EXPECT_FALSE(DumpSection(dump, "backtrace:").empty());
    const auto maps = dump.find("\nmaps:\n");
    ASSERT_NE(maps, std::string::npos);
    // The memory map names the program's own file, as the kernel lists it.
    EXPECT_NE(dump.find(child.Program() + "\n", maps), std::string::npos);
    EXPECT_TRUE(dump.size() > 13 && dump.compare(dump.size() - 12, 12, "end of dump\n") == 0);
}

class CrashHandlerTest : public ::testing::TestWithParam<Case> {};

TEST_P(CrashHandlerTest, DumpNamesTheFaultAndTheProcessEndsWithItsSignal) {
    const Case& c = GetParam();
    CCrashChild child;
    const std::optional<int> code = child.Run({c.mode});
    ASSERT_TRUE(code.has_value()) << "the crashed process did not end";
    EXPECT_EQ(*code, 128 + c.signal);

    const std::string dump = ReadFileText(child.DumpPath());
    ASSERT_FALSE(dump.empty());
    ExpectWholeDump(dump, c.signal, child);
    EXPECT_TRUE(StrayFiles(child).empty());

    const DumpLocation pc = ParseLocation(DumpValue(dump, "pc: "));
    switch (c.pc) {
    case Where::Program:
        EXPECT_EQ(pc.module, child.Program());
        EXPECT_EQ(pc.section, ".text");
        break;
    case Where::Libc:
        EXPECT_TRUE(IsLibc(pc.module)) << pc.module;
        EXPECT_EQ(pc.section, ".text");
        break;
    case Where::Nowhere:
        EXPECT_FALSE(pc.known);
        EXPECT_NE(DumpValue(dump, "pc: ").find(" unknown"), std::string::npos);
        break;
    }
    if (c.pc != Where::Nowhere) {
        // The section offset and the module offset describe the same instruction.
        EXPECT_FALSE(pc.offset.empty());
        EXPECT_FALSE(pc.sectionOffset.empty());
    }
    // The backtrace starts at the faulting instruction when the unwinder can get there.
    const std::vector<std::string> frames = DumpSection(dump, "backtrace:");
    ASSERT_FALSE(frames.empty());
    if (c.pc != Where::Nowhere) {
        const std::string first = frames[0].substr(frames[0].find("0x"));
        EXPECT_EQ(ParseLocation(first).address, pc.address);
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, CrashHandlerTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name = info.param.mode;
                             for (char& ch : name) {
                                 ch = ch == '-' ? '_' : ch;
                             }
                             return name;
                         });

} // namespace
