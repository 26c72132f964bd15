// One run of zel-e2e as a child process: an explicit environment, standard
// output and error captured in files, and a way to kill it mid-run.
#pragma once

#include <optional>
#include <string>

#include "platform/child_process.h"

class CZelRun {
public:
    CZelRun() = default;
    ~CZelRun(); // a run still going is killed and reaped
    CZelRun(const CZelRun&) = delete;
    CZelRun& operator=(const CZelRun&) = delete;

    // Starts program with args; env is applied on top of ChildEnvironment. Its
    // output goes to outputPath, its errors to errorPath.
    bool Start(const std::string& program, const std::vector<std::string>& args, const ChildEnv& env,
               const std::string& outputPath, const std::string& errorPath);
    // The exit code (128 + signal when a signal ended it); nothing while it runs
    // after timeoutMs.
    std::optional<int> Wait(int timeoutMs);
    void Kill();
    int Pid() const { return pid_; }

private:
    int pid_ = -1;
    std::optional<int> exitCode_;
};
