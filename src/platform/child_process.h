// A child process started from an argument vector (never through a shell) and waited for.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

// The current environment with overrides applied (an empty value removes a
// variable), as "NAME=value" entries for exec.
std::vector<std::string> BuildEnvironment(const std::map<std::string, std::string>& overrides);

// Pointers to the strings' characters followed by a null pointer, as exec wants
// its argv and envp; valid while the strings live unchanged.
std::vector<char*> NullTerminatedPointers(std::vector<std::string>& strings);

class CChildProcess {
public:
    CChildProcess() = default;
    ~CChildProcess(); // does not kill the child; it only stops tracking it
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    // Starts argv[0] with argv (a path, not looked up in PATH). env holds variables
    // to set (an empty value removes one) on top of the current environment.
    bool Start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {});

    // Waits up to timeoutMs (negative: forever). The exit code, or 128 + the signal
    // number when a signal ended it; nothing when it is still running.
    std::optional<int> Wait(int timeoutMs = -1);

    bool Signal(int signalNumber);
    int Pid() const { return pid_; }

private:
    int pid_ = -1;
    std::optional<int> exitCode_;
};
