// A child process with its output in files, for the end-to-end runs.
#include "tests/e2e/zel_run.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

// Kill runs only for a child that was started and not yet reaped, so a finished run, or an object
// that never started one, is left alone.
CZelRun::~CZelRun() {
    if (pid_ > 0 && !exitCode_) {
        Kill();
    }
}

bool CZelRun::Start(const std::string& program, const std::vector<std::string>& args, const ChildEnv& env,
                    const std::string& outputPath, const std::string& errorPath) {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> envp;
    // The child sees only the pairs ChildEnvironment returns, because envp is passed explicitly
    // and nothing is inherited from the test process.
    for (const auto& [name, value] : ChildEnvironment(env)) {
        envp.push_back(name + "=" + value);
    }
    std::vector<char*> argPointers = NullTerminatedPointers(argv);
    std::vector<char*> envPointers = NullTerminatedPointers(envp);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input is /dev/null, so the child never blocks on the test's terminal. The output
    // files are truncated, so each run starts them empty.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    // posix_spawn takes program as a path and does no PATH search. On failure pid_ and exitCode_
    // keep the values they had before.
    const int result = posix_spawn(&pid, program.c_str(), &actions, nullptr, argPointers.data(), envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) {
        return false;
    }
    pid_ = pid;
    // The reset keeps a reused object from reporting the previous child's code.
    exitCode_.reset();
    return true;
}

std::optional<int> CZelRun::Wait(int timeoutMs) {
    if (exitCode_ || pid_ <= 0) {
        return exitCode_;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        // WNOHANG polls without blocking. With timeoutMs 0 the deadline has already passed after
        // the first poll, so Wait(0) checks exactly once.
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // A child ended by SIGKILL reports 128 + 9 = 137.
            exitCode_ = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
            return exitCode_;
        }
        // A waitpid error also gives nullopt, which looks the same as a child that is still
        // running.
        if (done < 0 || std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void CZelRun::Kill() {
    if (pid_ > 0 && !exitCode_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        // This waitpid blocks, and SIGKILL cannot be caught, so it returns once the child is gone.
        if (::waitpid(pid_, &status, 0) == pid_) {
            exitCode_ = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
        }
    }
}
