// Running the crashing program and reading its dump.
#include "tests/app/crash/crash_test_support.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/child_process.h"

namespace {

// Shared by every CCrashChild built in this process; post-increment hands out 0, 1, 2, … so that,
// together with the process id, each instance gets its own folder, program copy and dump path.
std::atomic<int> g_nextFolder{0};

// Returns the text after the first occurrence of key, up to the next space or the end, or "" when
// key is absent. For example, rest " offset=0x10 section=.text+0x4" with key " offset=" gives
// "0x10".
std::string TokenAfter(const std::string& text, const std::string& key) {
    const auto at = text.find(key);
    if (at == std::string::npos) {
        return {};
    }
    const auto start = at + key.size();
    const auto end = text.find(' ', start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

} // namespace

CCrashChild::CCrashChild() {
    // ZEL_ROOT must be set in the environment. A folder looks like "<ZEL_ROOT>/crash-4711-0" for
    // process 4711's first instance.
    folder_ = std::string(std::getenv("ZEL_ROOT")) + "/crash-" + std::to_string(::getpid()) + "-" +
              std::to_string(g_nextFolder++);
    std::filesystem::create_directories(folder_);
    program_ = folder_ + "/crash_child";
    // The dump path is derived from program_ (program_ + ".dmp"), so running a private copy keeps
    // each test's dump inside its own folder; the mode 0755 makes the copy executable.
    std::filesystem::copy_file(CRASH_CHILD_PATH, program_, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(program_, std::filesystem::perms(0755));
}

// Wait(0) only polls; anything still running is killed, so no started child outlives the object
// that owns it.
CCrashChild::~CCrashChild() {
    for (const auto& process : processes_) {
        if (!process->Wait(0)) {
            process->Kill();
        }
    }
}

// Start has already stored the process in processes_, so a child killed on timeout stays owned
// until destruction; the result is nullopt both when it did not start and when it timed out.
std::optional<int> CCrashChild::Run(const std::vector<std::string>& args, const ChildEnv& env, int timeoutMs) {
    CChildProcess* child = Start(args, env);
    if (child == nullptr) {
        return std::nullopt;
    }
    const std::optional<int> code = child->Wait(timeoutMs);
    if (!code) {
        child->Kill();
    }
    return code;
}

// argv[0] is the copied program, followed by args. The returned pointer is owned by processes_ and
// is valid as long as this object; ADD_FAILURE marks the test failed but lets it go on.
CChildProcess* CCrashChild::Start(const std::vector<std::string>& args, const ChildEnv& env) {
    std::vector<std::string> argv = {program_};
    argv.insert(argv.end(), args.begin(), args.end());
    auto child = std::make_unique<CChildProcess>();
    if (!child->Start(argv, env)) {
        ADD_FAILURE() << "crash_child did not start, error " << child->Error();
        return nullptr;
    }
    processes_.push_back(std::move(child));
    return processes_.back().get();
}

// rfind(key, 0) matches only at the start of a line. For example, "pc: 0x401a2c ..." with key "pc:
// " yields "0x401a2c ...".
std::string DumpValue(const std::string& dump, const std::string& key) {
    std::istringstream in(dump);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(key, 0) == 0) {
            return line.substr(key.size());
        }
    }
    return {};
}

std::vector<std::string> DumpSection(const std::string& dump, const std::string& header) {
    std::vector<std::string> lines;
    std::istringstream in(dump);
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        // The break test runs before the push, so the first unindented line ends the section
        // without being included; empty lines inside are kept. inside is set only after the push,
        // so the header itself is left out. When the header is missing, the result is empty.
        if (inside && !line.empty() && line[0] != ' ') {
            break;
        }
        if (inside) {
            lines.push_back(line);
        }
        inside = inside || line == header;
    }
    return lines;
}

// stoull with base 16 accepts a leading "0x" and reports in used how many characters it read; the
// text must start with a hex number, or stoull throws.
DumpLocation ParseLocation(const std::string& text) {
    DumpLocation where;
    std::size_t used = 0;
    where.address = static_cast<std::uintptr_t>(std::stoull(text, &used, 16));
    const std::string rest = text.substr(used);
    where.offset = TokenAfter(rest, " offset=");
    const std::string section = TokenAfter(rest, " section=");
    // Splitting at the last '+' keeps any earlier '+' in the name: "section=.text+0x40" gives
    // section ".text" and sectionOffset "0x40"; without a '+', both stay empty.
    const auto plus = section.rfind('+');
    if (plus != std::string::npos) {
        where.section = section.substr(0, plus);
        where.sectionOffset = section.substr(plus + 1);
    }
    // The module runs to the end of the text, so paths with spaces stay whole; 8 is the length of
    // " module=". known follows only from having a module.
    const auto module = rest.find(" module=");
    if (module != std::string::npos) {
        where.module = rest.substr(module + 8);
    }
    where.known = !where.module.empty();
    return where;
}

// The child's standard output becomes the pipe's write end. If exec fails, the child leaves with
// 127 and writes nothing, giving "".
std::string CaptureOutput(const std::vector<std::string>& argv) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        return {};
    }
    std::vector<std::string> args = argv;
    std::vector<char*> cargv = NullTerminatedPointers(args);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], 1);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        ::execvp(cargv[0], cargv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    std::string output;
    char buffer[4096];
    // Ends on end-of-file (0) or an error (-1), returning whatever was read so far.
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof(buffer))) > 0;) {
        output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    // waitpid reaps the child after its output is drained; the exit status itself is not used.
    int status = 0;
    ::waitpid(pid, &status, 0);
    return output;
}

// The address is written as "0x…" hex. Trailing newlines and spaces are trimmed, then everything
// from the first space is dropped: "a.cpp:42 (discriminator 3)\n" becomes "a.cpp:42".
std::string SourceLineOf(const std::string& module, std::uint64_t address) {
    std::ostringstream hex;
    hex << "0x" << std::hex << address;
    std::string line = CaptureOutput({"addr2line", "-e", module, hex.str()});
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) {
        line.pop_back();
    }
    // "FILE:LINE (discriminator N)"
    const auto blank = line.find(' ');
    return blank == std::string::npos ? line : line.substr(0, blank);
}
