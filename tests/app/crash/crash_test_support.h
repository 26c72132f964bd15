// Helpers of the crash handler's process tests: a private copy of the crashing
// program per test, its run with a bounded wait, the dump's lines and frames,
// and addr2line.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/child_process.h"

// One frame or stack line of a dump: "0xADDRESS offset=0x.. section=NAME+0x.. module=PATH".
struct DumpLocation {
    std::uintptr_t address = 0;
    bool known = false;
    std::string offset; // hexadecimal text as written, "" when absent
    std::string section;
    std::string sectionOffset;
    std::string module;
};

// A copy of the crashing program in a fresh folder of the sandbox.
class CCrashChild {
public:
    CCrashChild();
    ~CCrashChild(); // kills what it started and is still running
    CCrashChild(const CCrashChild&) = delete;
    CCrashChild& operator=(const CCrashChild&) = delete;
    const std::string& Folder() const { return folder_; }
    const std::string& Program() const { return program_; }
    std::string DumpPath() const { return program_ + ".dmp"; }

    // Runs the program with args and waits at most timeoutMs. The exit code, or
    // 128 + the signal; nothing when it was still running (it is killed then).
    std::optional<int> Run(const std::vector<std::string>& args, const ChildEnv& env = {}, int timeoutMs = 60000);
    // Starts without waiting; null when it did not start.
    CChildProcess* Start(const std::vector<std::string>& args, const ChildEnv& env = {});

private:
    std::string folder_;
    std::string program_;
    std::vector<std::unique_ptr<CChildProcess>> processes_;
};

// The rest of the first line of text that starts with key ("" when none does).
std::string DumpValue(const std::string& dump, const std::string& key);
// The lines of a section ("backtrace:", "stack:") up to the next unindented line.
std::vector<std::string> DumpSection(const std::string& dump, const std::string& header);
// Parses the address and location of a frame, stack or "pc:" line.
DumpLocation ParseLocation(const std::string& line);
// The program's standard output (standard error discarded).
std::string CaptureOutput(const std::vector<std::string>& argv);
// addr2line's "FILE:LINE" for a module and its link-time address text.
std::string SourceLineOf(const std::string& module, std::uint64_t address);
