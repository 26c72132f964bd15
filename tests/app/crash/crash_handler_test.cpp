// The crash handler in real processes: each case runs its own copy of a program
// that installs the handler and crashes, then reads the dump beside that copy
// and the way the process ended.
#include "app/crash/crash_handler.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/json_doc.h"
#include "tests/app/crash/crash_test_support.h"
#include "tests/support/maker_journal.h"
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

// The crash event's properties as the analytics server received them.
struct CrashEvent {
    bool found = false;
    std::string address;
    std::string offset;
    std::string fileName;
    std::string section;
    std::int64_t errorCode = -1;
    std::string errorMessage = "unset";
};

CrashEvent FindCrashEvent(const CMakerServer& server) {
    CrashEvent event;
    for (const MakerJournalEntry& batch : ReadMakerJournal(server, "/sa")) {
        for (const std::string& text : batch.records) {
            CJsonDoc record(text);
            std::string name;
            if (!record.Get("event", name) || name != "downloader_crash") {
                continue;
            }
            CJsonDoc& properties = record["properties"];
            event.found = true;
            properties.Get("crashaddr", event.address);
            properties.Get("crashoffset", event.offset);
            properties.Get("crashfilename", event.fileName);
            properties.Get("crashsection", event.section);
            properties.Get("error_code", event.errorCode);
            properties.Get("error_msg", event.errorMessage);
        }
    }
    return event;
}

std::string Field(const CJsonDoc& doc, const std::string& key) {
    std::string value = "(absent)";
    doc.Get(key, value);
    return value;
}

std::string UpperHex(std::uint64_t value) {
    char text[32];
    std::snprintf(text, sizeof(text), "0x%08llX", static_cast<unsigned long long>(value));
    return text;
}

std::string DecimalOfHex(const std::string& hex) {
    return std::to_string(std::stoull(hex, nullptr, 16));
}

const char kTrackRoute[] = "/rest/v2/downloader/track";

// A maker server for the track report and the analytics records of the child.
class CrashReportTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server_.Start()) << server_.LastError(); }

    std::vector<std::string> ReportArgs(const char* mode, int tasks) const {
        return {mode, "--tasks", std::to_string(tasks), "--report", server_.BaseUrl() + "/", "--analytics"};
    }
    ChildEnv Env() const { return {{"ZEL_ANALYTICS_URLS", server_.BaseUrl() + " " + server_.BaseUrl()}}; }

    CMakerServer server_;
};

TEST_F(CrashReportTest, WithTasksTheTrackReportAndTheEventNameTheFaultInItsLibrary) {
    CCrashChild child;
    ASSERT_EQ(child.Run(ReportArgs("strlen", 2), Env()), 128 + SIGSEGV);
    const std::string dump = ReadFileText(child.DumpPath());
    const DumpLocation pc = ParseLocation(DumpValue(dump, "pc: "));
    ASSERT_TRUE(IsLibc(pc.module)) << dump.substr(0, 400);

    ASSERT_TRUE(WaitForMakerJournal(server_, kTrackRoute, 1));
    const std::vector<MakerJournalEntry> reports = ReadMakerJournal(server_, kTrackRoute);
    ASSERT_EQ(reports.size(), 1u);
    const CJsonDoc report(reports[0].body);
    EXPECT_EQ(Field(report, "closetype"), "5");
    EXPECT_EQ(Field(report, "crash"), "1");
    EXPECT_EQ(Field(report, "crashcode"), std::to_string(SIGSEGV));
    EXPECT_EQ(Field(report, "crashattr"), UpperHex(pc.address));
    // The loader's name of the library (it may pass through a link such as /lib) is the mapped file.
    EXPECT_TRUE(fs::equivalent(Field(report, "crashfilename"), pc.module)) << Field(report, "crashfilename");
    EXPECT_EQ(Field(report, "crashsection"), ".text");
    // The module lookup through the loader agrees with the dump's through the memory map.
    EXPECT_EQ(Field(report, "crashoffset"), DecimalOfHex(pc.sectionOffset));
    // The hook filled the task fields before the report was built.
    EXPECT_EQ(Field(report, "downstatus"), "1");
    // A crash while downloading: download state "16".
    EXPECT_EQ(Field(report, "downstate"), "1016");

    const CrashEvent event = FindCrashEvent(server_);
    ASSERT_TRUE(event.found);
    EXPECT_EQ(event.address, UpperHex(pc.address));
    EXPECT_EQ(event.offset, DecimalOfHex(pc.sectionOffset));
    EXPECT_EQ(event.fileName, Field(report, "crashfilename"));
    EXPECT_EQ(event.section, ".text");
    EXPECT_EQ(event.errorCode, SIGSEGV);
    EXPECT_EQ(event.errorMessage, "");
}

TEST_F(CrashReportTest, BeforeAnyTaskOnlyTheEventAndTheDump) {
    CCrashChild child;
    ASSERT_EQ(child.Run(ReportArgs("main", 0), Env()), 128 + SIGSEGV);
    const std::string dump = ReadFileText(child.DumpPath());
    ExpectWholeDump(dump, SIGSEGV, child);
    const DumpLocation pc = ParseLocation(DumpValue(dump, "pc: "));

    const CrashEvent event = FindCrashEvent(server_);
    ASSERT_TRUE(event.found);
    EXPECT_EQ(event.fileName, child.Program());
    EXPECT_EQ(event.section, ".text");
    EXPECT_EQ(event.offset, DecimalOfHex(pc.sectionOffset));
    EXPECT_TRUE(ReadMakerJournal(server_, kTrackRoute).empty());
}

TEST_F(CrashReportTest, AnAddressOutsideEveryModuleIsReportedEmpty) {
    CCrashChild child;
    ASSERT_EQ(child.Run(ReportArgs("unmapped", 1), Env()), 128 + SIGSEGV);
    const std::string dump = ReadFileText(child.DumpPath());
    ExpectWholeDump(dump, SIGSEGV, child);
    const DumpLocation pc = ParseLocation(DumpValue(dump, "pc: "));
    EXPECT_FALSE(pc.known);
    // The unwinder cannot leave an unmapped address; the stack's words still name the caller.
    bool callerFound = false;
    for (const std::string& line : DumpSection(dump, "stack:")) {
        callerFound = callerFound || line.find(" module=" + child.Program()) != std::string::npos;
    }
    EXPECT_TRUE(callerFound);

    ASSERT_TRUE(WaitForMakerJournal(server_, kTrackRoute, 1));
    const CJsonDoc report(ReadMakerJournal(server_, kTrackRoute)[0].body);
    EXPECT_EQ(Field(report, "crashattr"), UpperHex(pc.address));
    EXPECT_EQ(Field(report, "crashfilename"), "");
    EXPECT_EQ(Field(report, "crashsection"), "");
    EXPECT_EQ(Field(report, "crashoffset"), "0");
    const CrashEvent event = FindCrashEvent(server_);
    ASSERT_TRUE(event.found);
    EXPECT_EQ(event.address, UpperHex(pc.address));
    EXPECT_EQ(event.fileName, "");
    EXPECT_EQ(event.section, "");
    EXPECT_EQ(event.offset, "0");
}

// Faults around the handler itself: each process must still leave its dump
// and end with the first crash's signal, never hang.
struct EndCase {
    const char* mode;
    int signal;  // the first crash's signal, which the process ends with
    bool report; // the track report is attempted (to a server that answers)
};

const EndCase kEndCases[] = {
    // The hook faults while the crash of abort() is handled.
    {"fault-in-handler", SIGABRT, true},
    // The hook never returns: the deadline ends the process.
    {"hang-in-handler", SIGSEGV, true},
    // Another thread faults while the main thread's crash is handled.
    {"second-thread", SIGSEGV, true},
    // Another thread holds the log's lock for good; the report path logs.
    {"log-lock", SIGSEGV, true},
#if !defined(__SANITIZE_ADDRESS__)
    // The allocator aborts while holding its arena lock; the reports allocate.
    {"allocator", SIGABRT, true},
#endif
};

class CrashHandlerEndTest : public CrashReportTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(CrashHandlerEndTest, DumpIsWrittenAndTheProcessEndsWithTheFirstSignal) {
    const EndCase& c = GetParam();
    CCrashChild child;
    CChildProcess* process = child.Start(ReportArgs(c.mode, 1), Env());
    ASSERT_TRUE(process);
    const std::optional<int> code = process->Wait(60000);
    ASSERT_TRUE(code.has_value()) << "the process still ran a minute after its crash";
    EXPECT_EQ(*code, 128 + c.signal);
    const std::string dump = ReadFileText(child.DumpPath());
    ASSERT_FALSE(dump.empty());
    ExpectWholeDump(dump, c.signal, child);
    EXPECT_TRUE(StrayFiles(child).empty());
    if (std::string(c.mode) == "second-thread") {
        // The dump is the first crash's: the main thread's, whose id is the process's.
        EXPECT_EQ(DumpValue(dump, "thread: ").substr(0, DumpValue(dump, "thread: ").find(' ')),
                  std::to_string(process->Pid()));
    }
}

INSTANTIATE_TEST_SUITE_P(Handler, CrashHandlerEndTest, ::testing::ValuesIn(kEndCases),
                         [](const ::testing::TestParamInfo<EndCase>& info) {
                             std::string name = info.param.mode;
                             for (char& ch : name) {
                                 ch = ch == '-' ? '_' : ch;
                             }
                             return name;
                         });

TEST(CrashDumpFileTest, ASecondCrashReplacesTheFirstDump) {
    CCrashChild child;
    ASSERT_EQ(child.Run({"main"}), 128 + SIGSEGV);
    ASSERT_EQ(DumpValue(ReadFileText(child.DumpPath()), "signal: "), "11 SIGSEGV");
    CChildProcess* second = child.Start({"abort"});
    ASSERT_TRUE(second);
    ASSERT_EQ(second->Wait(60000), 128 + SIGABRT);
    const std::string dump = ReadFileText(child.DumpPath());
    EXPECT_EQ(DumpValue(dump, "signal: "), "6 SIGABRT");
    EXPECT_EQ(DumpValue(dump, "process: "), std::to_string(second->Pid()));
    EXPECT_EQ(dump.find("SIGSEGV"), std::string::npos);
    EXPECT_TRUE(StrayFiles(child).empty());
}

// Whatever sits at the dump's name (the folder may be a user's) is replaced as a
// name; the file it leads to is never opened, truncated or written.
TEST(CrashDumpFileTest, LinksPlantedAtTheDumpNameAreNotWrittenThrough) {
    enum class Plant { Symlink, HardLink, DanglingSymlink };
    for (const Plant plant : {Plant::Symlink, Plant::HardLink, Plant::DanglingSymlink}) {
        SCOPED_TRACE(static_cast<int>(plant));
        CCrashChild child;
        const std::string victim = child.Folder() + "/victim";
        const std::string text = "the user's own file\n";
        WriteFileText(victim, text);
        switch (plant) {
        case Plant::Symlink:
            fs::create_symlink(victim, child.DumpPath());
            break;
        case Plant::HardLink:
            fs::create_hard_link(victim, child.DumpPath());
            break;
        case Plant::DanglingSymlink:
            fs::create_symlink(child.Folder() + "/created-through-link", child.DumpPath());
            break;
        }
        ASSERT_EQ(child.Run({"main"}), 128 + SIGSEGV);
        EXPECT_EQ(ReadFileText(victim), text);
        EXPECT_FALSE(fs::exists(child.Folder() + "/created-through-link"));
        EXPECT_FALSE(fs::is_symlink(child.DumpPath()));
        EXPECT_EQ(fs::hard_link_count(child.DumpPath()), 1u);
        EXPECT_EQ(fs::status(child.DumpPath()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(DumpValue(ReadFileText(child.DumpPath()), "signal: "), "11 SIGSEGV");
    }
}

// Every thread started after the installation, through the C++ library or
// directly, runs with an alternate stack, and ending it gives the stack back.
TEST(CrashThreadStacksTest, EveryNewThreadHasOneAndEndingItUnmapsIt) {
    CCrashChild child;
    EXPECT_EQ(child.Run({"thread-stacks"}), 0);
}

// A fault signal another process sends is no crash: no dump, no report, the
// signal's own end.
TEST_F(CrashReportTest, AFaultSignalFromAnotherProcessEndsTheProcessWithoutADump) {
    CCrashChild child;
    CChildProcess* process = child.Start(ReportArgs("wait", 1), Env());
    ASSERT_TRUE(process);
    ASSERT_TRUE(WaitForFileText(child.Program() + ".ready", "ready", 30000));
    ASSERT_TRUE(process->Signal(SIGSEGV));
    EXPECT_EQ(process->Wait(60000), 128 + SIGSEGV);
    EXPECT_FALSE(fs::exists(child.DumpPath()));
    EXPECT_TRUE(ReadMakerJournal(server_, kTrackRoute).empty());
    EXPECT_FALSE(FindCrashEvent(server_).found);
}

// addr2line, given a frame's module and offset, names the source line: the
// faulting line for frame 0, the calling line (offset - 1) for the next.
TEST(CrashDumpFileTest, Addr2lineTurnsFramesIntoSourceLines) {
    if (!CRASH_CHILD_DEBUG_INFO) {
        GTEST_SKIP() << "the crashing program is built without debug information";
    }
    // The line numbers of the faulting statement and of its callers in the source.
    std::vector<std::string> source;
    {
        std::ifstream in(CRASH_CHILD_SOURCE);
        for (std::string line; std::getline(in, line);) {
            source.push_back(line);
        }
    }
    const auto lineOf = [&source](const std::string& text) {
        for (std::size_t i = 0; i < source.size(); ++i) {
            if (source[i].find(text) != std::string::npos) {
                return std::to_string(i + 1);
            }
        }
        return std::string("?");
    };
    const std::string fileName = fs::path(CRASH_CHILD_SOURCE).filename();
    const std::string faultLine = fileName + ":" + lineOf("*reinterpret_cast<volatile int*>(g_badAddress) = 1;");
    struct Case {
        const char* mode;
        const char* callingText; // the statement that calls the faulting function
    };
    for (const Case& c :
         {Case{"main", "    if (mode == \"main\") {"}, Case{"worker", "std::thread(WriteToBadAddress)"}}) {
        SCOPED_TRACE(c.mode);
        CCrashChild child;
        ASSERT_EQ(child.Run({c.mode}), 128 + SIGSEGV);
        const std::vector<std::string> frames = DumpSection(ReadFileText(child.DumpPath()), "backtrace:");
        ASSERT_GE(frames.size(), 2u);
        const DumpLocation top = ParseLocation(frames[0].substr(frames[0].find("0x")));
        ASSERT_EQ(top.module, child.Program());
        EXPECT_EQ(fs::path(SourceLineOf(top.module, std::stoull(top.offset, nullptr, 16))).filename(), faultLine);
        if (std::string(c.mode) == "main") {
            // main's call sits on the line after the test of the mode.
            const DumpLocation caller = ParseLocation(frames[1].substr(frames[1].find("0x")));
            ASSERT_EQ(caller.module, child.Program());
            const std::string callLine = SourceLineOf(caller.module, std::stoull(caller.offset, nullptr, 16) - 1);
            EXPECT_EQ(fs::path(callLine).filename(),
                      fileName + ":" + std::to_string(std::stoi(lineOf(c.callingText)) + 1));
        }
    }
}

} // namespace
