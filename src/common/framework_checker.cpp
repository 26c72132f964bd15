// Writes, runs and removes the framework checker.
#include "common/framework_checker.h"

#include <vector>

#include "platform/file_stream.h"
#include "platform/file_system.h"
#include "platform/resource_table.h"

namespace {

// Adds "/" only when folder does not already end in one, so "/tmp" and "/tmp/" both give
// "/tmp/NFWCHK.exe"; an empty folder never gets here because RunFrameworkChecker refuses it first.
std::string JoinPath(const std::string& folder, const char* name) {
    if (!folder.empty() && folder.back() == '/') {
        return folder + name;
    }
    return folder + "/" + name;
}

// Replaces whatever is at path by a new file holding bytes; nothing planted
// under the name (a symbolic or hard link) is opened or written through.
bool WriteNewFile(const std::string& path, std::span<const std::uint8_t> bytes) {
    // Clearing the name first lets the exclusive create below succeed even when a file from an
    // earlier run is still there.
    RemoveFile(path);
    CFileStream file;
    int error = 0;
    if (!file.CreateNew(path, 0644, error)) {
        return false;
    }
    const bool written = file.WriteAll(bytes.data(), bytes.size(), error);
    // The stream is closed whether or not the write worked; a half-written file is left for the
    // caller, which removes both files in every case.
    file.Close();
    return written;
}

} // namespace

bool RunFrameworkChecker(const std::string& folder, std::span<const std::uint8_t> program,
                         std::span<const std::uint8_t> config, const ChildEnv& envOverrides) {
    if (folder.empty() || program.empty() || config.empty()) {
        return false;
    }
    const std::string programPath = JoinPath(folder, kNetCheckerFileName);
    const std::string configPath = JoinPath(folder, kNetCheckerConfigFileName);
    bool ready = false;
    // The config is written only after the program was written, and the checker runs only when
    // both exist.
    if (WriteNewFile(programPath, program) && WriteNewFile(configPath, config)) {
        ChildOptions options;
        options.env = ChildEnvironment(envOverrides);
        options.searchPath = true;
        options.quiet = true;
        CChildProcess child;
        if (child.Launch({"mono", programPath}, options)) {
            const std::optional<int> code = child.Wait(kNetCheckerLimitMs);
            // No exit code means the time limit passed, so the child is killed before its files
            // are removed.
            if (!code) {
                child.Kill();
            }
            ready = code && *code == 0;
        }
    }
    // Both removals run on every path past the argument check, including a run that never started.
    RemoveFile(programPath);
    RemoveFile(configPath);
    return ready;
}

std::optional<bool> RunEmbeddedFrameworkChecker(const std::string& folder, const ChildEnv& envOverrides) {
    const std::span<const std::uint8_t> program = FindResource("EXE", kNetCheckerExeId);
    const std::span<const std::uint8_t> config = FindResource("XML", kNetCheckerConfigId);
    // A missing resource gives nothing rather than false, so callers can tell "could not check"
    // from "checked and failed".
    if (program.empty() || config.empty()) {
        return std::nullopt;
    }
    return RunFrameworkChecker(folder, program, config, envOverrides);
}
