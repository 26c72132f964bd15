// Child processes with posix_spawn and waitpid.
#include "platform/child_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/platform_log.h"

extern char** environ;

std::vector<std::string> BuildEnvironment(const std::map<std::string, std::string>& overrides) {
    std::map<std::string, std::string> merged;
    for (char** e = environ; e && *e; ++e) {
        const std::string entry = *e;
        const auto eq = entry.find('=');
        if (eq != std::string::npos) {
            merged[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
    }
    for (const auto& [key, value] : overrides) {
        if (value.empty()) {
            merged.erase(key);
        } else {
            merged[key] = value;
        }
    }
    std::vector<std::string> entries;
    for (const auto& [key, value] : merged) {
        entries.push_back(key + "=" + value);
    }
    return entries;
}

std::vector<char*> NullTerminatedPointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (auto& s : strings) {
        pointers.push_back(s.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

CChildProcess::~CChildProcess() = default;

bool CChildProcess::Start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
    if (argv.empty() || pid_ > 0) {
        return false;
    }
    std::vector<std::string> envStrings = BuildEnvironment(env);
    std::vector<char*> envp = NullTerminatedPointers(envStrings);
    std::vector<std::string> args = argv;
    std::vector<char*> cargv = NullTerminatedPointers(args);
    pid_t pid = -1;
    const int err = ::posix_spawn(&pid, cargv[0], nullptr, nullptr, cargv.data(), envp.data());
    if (err != 0) {
        PlatformLog(1, "[ERROR] platform, cannot start=[%s] err=[%d]", argv[0].c_str(), err);
        return false;
    }
    pid_ = pid;
    exitCode_.reset();
    return true;
}

std::optional<int> CChildProcess::Wait(int timeoutMs) {
    if (exitCode_ || pid_ <= 0) {
        return exitCode_;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, timeoutMs < 0 ? 0 : WNOHANG);
        if (r == pid_) {
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return exitCode_;
        }
        if (r < 0 && errno != EINTR) {
            return std::nullopt;
        }
        if (timeoutMs >= 0 && std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        if (timeoutMs >= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

bool CChildProcess::Signal(int signalNumber) {
    return pid_ > 0 && !exitCode_ && ::kill(pid_, signalNumber) == 0;
}
