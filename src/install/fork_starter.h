// Starts the hidden fork instance that downloads and installs the fork-install
// dependents, and reaps it once it has ended.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/child_process.h"

class CForkStarter {
public:
    CForkStarter() = default;
    // Reaps the instances that have ended; one still running is left to run on
    // (it is the parent's child no longer once this process ends).
    ~CForkStarter();
    CForkStarter(const CForkStarter&) = delete;
    CForkStarter& operator=(const CForkStarter&) = delete;

    // "<executable>" OnlyForkInstallDependent=1 HostLang=<language> HostVersion=<version>
    // HostHwnd=<window>. Language and version are quoted when needed, so that a name
    // with blanks or quotes arrives as one value.
    static std::wstring BuildCommandLine(const std::wstring& executable, const std::wstring& language,
                                         const std::wstring& hostVersion, std::int64_t hostWindow);

    // Splits the command line with the Windows rules and starts it quietly with
    // the child environment, without waiting. execPath, when given, is the file
    // run in place of the first token (which stays the program's name).
    // True when the program started.
    bool Start(const std::wstring& commandLine, const std::string& execPath = {});

    // Waits up to timeoutMs for the instances started so far (negative: without a
    // limit) and reaps those that ended. The last ended instance's exit code, or
    // nothing when none has ended.
    std::optional<int> Wait(int timeoutMs);
    std::size_t StartedCount() const;

private:
    // Reaps the instances that have ended; lock_ is held.
    void ReapEnded();

    mutable std::mutex lock_;
    std::vector<std::unique_ptr<CChildProcess>> running_;
    std::size_t started_ = 0;
};
