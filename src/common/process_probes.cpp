// Process running and process lookup over the platform's runner and /proc snapshot.
#include "common/process_probes.h"

#include "common/path_utils.h"
#include "common/simple_log.h"
#include "platform/child_process.h"
#include "platform/command_line.h"
#include "platform/process_identity.h"
#include "platform/process_list.h"
#include "platform/system_info.h"
#include "platform/text_convert.h"

namespace {

// Time limit in milliseconds handed to RunProgramQuietly by RunHidden; 20000 ms is the 20 seconds
// after which the header says the program is killed.
constexpr int kHiddenRunLimitMs = 20000;

// Converts each wide argument to UTF-8 and keeps the order, because the runner takes narrow
// argument strings; an empty input gives an empty vector.
std::vector<std::string> NarrowArguments(const std::vector<std::wstring>& arguments) {
    std::vector<std::string> narrow;
    for (const std::wstring& argument : arguments) {
        narrow.push_back(WideToUtf8(argument));
    }
    return narrow;
}

// The first other process whose executable path satisfies match.
template <typename Match> bool FindProcess(Match match, std::uint32_t* pid) {
    // The caller's own id is skipped so that a probe never reports itself, for example
    // IsProcessRunning asked about this program's own file name.
    const std::uint32_t self = CurrentProcessId();
    for (const ProcessEntry& process : ListProcesses()) {
        // Entries with an empty exePath are passed over before match is called, so a matcher never
        // sees an empty path; the scan stops at the first hit in ListProcesses order.
        if (process.pid != self && !process.exePath.empty() && match(process.exePath)) {
            if (pid != nullptr) {
                *pid = process.pid;
            }
            return true;
        }
    }
    return false;
}

} // namespace

int RunExe(const std::wstring& path, const std::wstring& parameters, bool, bool, bool noLock) {
    const std::string narrowPath = WideToUtf8(path);
    Log(3, "[INFO] RunExe: \n path=[%s] \n param=[%s] \n hide=[%d], block=[%d].", narrowPath.c_str(),
        WideToUtf8(parameters).c_str(), 0, 1);
    std::vector<std::string> argv = NarrowArguments(SplitCommandLine(parameters));
    // The program path becomes argv[0] ahead of the split parameters, e.g. path "/opt/setup" with
    // parameters `/S "a b"` gives {"/opt/setup", "/S", "a b"}.
    argv.insert(argv.begin(), narrowPath);
    const ProgramResult result = RunProgram(argv, !noLock);
    if (!result.started) {
        Log(1, "[ERROR] RunExe failed! err=[%d]", result.error);
        // -1 reports a file that could not be opened or started, kept apart from a run that ended
        // with some exit code.
        return -1;
    }
    Log(3, "[INFO] RunExe ret=[%d].", result.exitCode);
    return result.exitCode;
}

bool RunHidden(const std::wstring& commandLine) {
    const std::vector<std::string> argv = NarrowArguments(SplitCommandLine(commandLine));
    // A command line that splits into no tokens fails before anything is started.
    if (argv.empty()) {
        return false;
    }
    const ProgramResult result = RunProgramQuietly(argv, kHiddenRunLimitMs);
    // A run that hit the time limit counts as failed even when an exit code is present.
    return result.started && !result.timedOut && result.exitCode == 0;
}

bool IsWow64() {
    return GetMachineArch().is64Bit;
}

bool IsArm64Machine() {
    return GetMachineArch().isArm64;
}

bool IsProcessRunning(const std::wstring& exeFileName, std::uint32_t* pid) {
    if (exeFileName.empty()) {
        return false;
    }
    const std::string name = WideToUtf8(exeFileName);
    // The comparison is on the whole file name part of each path, so "setup" matches
    // "/tmp/x/setup" but not "/tmp/x/setup.bak".
    return FindProcess([&name](const std::string& exe) { return GetFileName(exe) == name; }, pid);
}

bool FindProcessByPathText(const std::wstring& pathText, std::uint32_t& pid) {
    if (pathText.empty()) {
        return false;
    }
    const std::string text = WideToUtf8(pathText);
    // A plain substring search, so "/opt/app" also matches "/opt/app2/bin/tool".
    return FindProcess([&text](const std::string& exe) { return exe.find(text) != std::string::npos; }, &pid);
}
