// Running programs with fork and exec, from a held descriptor when asked.
#include "platform/program_runner.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/platform_log.h"

// Passed to fexecve, which takes an explicit environment.
extern char** environ;

namespace {

// heldFd must be a descriptor opened with O_CLOEXEC. It is cleared across exec only when
// inheritHeld asks for it.
struct LaunchOptions {
    int heldFd = -1;          // exec this descriptor instead of argv[0]
    bool inheritHeld = false; // keep heldFd open across exec (scripts read themselves through it)
    bool quiet = false;       // standard streams on /dev/null
};

// A child killed by SIGKILL (9) gives 128 + 9 = 137, as a shell reports it. A status that is
// neither an exit nor a signal gives -1.
int ExitCodeOf(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return -1;
}

void CloseQuietly(int fd) {
    if (fd >= 0) {
        ::close(fd);
    }
}

// Forks and executes; the child reports a failed exec through a close-on-exec pipe,
// so the parent knows whether the program really started. -1 with error on failure.
pid_t Launch(const std::vector<std::string>& argv, const LaunchOptions& options, int& error) {
    // The strings are copied because exec wants non-const char*. The pointers in cargv point into
    // args, which lives until Launch returns.
    std::vector<std::string> args = argv;
    std::vector<char*> cargv;
    for (std::string& arg : args) {
        cargv.push_back(arg.data());
    }
    cargv.push_back(nullptr);
    // Like a shell, a name without "/" is searched for in PATH. A held descriptor or a name
    // holding "/" is run directly.
    const bool searchPath = options.heldFd < 0 && argv[0].find('/') == std::string::npos;

    int devNull = -1;
    // /dev/null is opened before fork, so the child only has to dup2. O_CLOEXEC keeps the extra
    // descriptor out of the new program.
    if (options.quiet && (devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC)) < 0) {
        error = errno;
        return -1;
    }
    int report[2];
    // Both ends are close-on-exec. A successful exec closes the child's write end, so the parent's
    // read sees end of file. A failed exec writes errno into the pipe.
    if (::pipe2(report, O_CLOEXEC) != 0) {
        error = errno;
        CloseQuietly(devNull);
        return -1;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        sigset_t none;
        // The child inherits the parent's signal mask and an ignored SIGPIPE, and both would
        // survive exec. The mask and SIGPIPE are reset so the program starts with defaults.
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        ::sigaction(SIGPIPE, &fallback, nullptr);
        if (devNull >= 0) {
            for (int target = 0; target <= 2; ++target) {
                // When devNull is itself 0, 1 or 2 (a standard stream was closed), dup2 onto
                // itself would leave close-on-exec set. The flag is cleared directly instead.
                if (devNull == target) {
                    ::fcntl(target, F_SETFD, 0);
                } else {
                    ::dup2(devNull, target);
                }
            }
        }
        if (options.heldFd >= 0) {
            if (options.inheritHeld) {
                ::fcntl(options.heldFd, F_SETFD, 0);
            }
            ::fexecve(options.heldFd, cargv.data(), environ);
        } else if (searchPath) {
            ::execvp(cargv[0], cargv.data());
        } else {
            ::execv(cargv[0], cargv.data());
        }
        // Reached only when exec failed. _exit skips the parent's atexit handlers and stdio
        // flushing in the child. 127 is the shell's code for a command that cannot run.
        const int execError = errno;
        [[maybe_unused]] const ssize_t written = ::write(report[1], &execError, sizeof(execError));
        ::_exit(127);
    }
    // errno is saved before the close calls below can change it.
    const int forkError = errno;
    ::close(report[1]);
    CloseQuietly(devNull);
    if (pid < 0) {
        ::close(report[0]);
        error = forkError;
        return -1;
    }
    // Blocks until the child has exec'd (end of file) or failed. A full int means exec failed, and
    // the child is reaped so that it does not remain a zombie.
    int execError = 0;
    ssize_t n = 0;
    do {
        n = ::read(report[0], &execError, sizeof(execError));
    } while (n < 0 && errno == EINTR);
    ::close(report[0]);
    if (n == static_cast<ssize_t>(sizeof(execError))) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        error = execError;
        return -1;
    }
    return pid;
}

// Returns -1 when waitpid fails for any reason other than interruption, such as ECHILD.
int WaitForever(pid_t pid) {
    int status = 0;
    while (true) {
        if (::waitpid(pid, &status, 0) == pid) {
            return ExitCodeOf(status);
        }
        if (errno != EINTR) {
            return -1;
        }
    }
}

} // namespace

ProgramResult RunProgram(const std::vector<std::string>& argv, bool holdFile) {
    ProgramResult result;
    if (argv.empty() || argv[0].empty()) {
        result.error = ENOENT;
        return result;
    }
    LaunchOptions options;
    // Opening the file first and executing that descriptor means the program that runs is the file
    // that was opened, even if the path is replaced afterwards.
    if (holdFile) {
        // O_NONBLOCK keeps a FIFO from blocking the open; only regular files run.
        options.heldFd = ::open(argv[0].c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (options.heldFd < 0) {
            result.error = errno;
            return result;
        }
        struct stat st {};
        if (::fstat(options.heldFd, &st) != 0 || !S_ISREG(st.st_mode)) {
            result.error = EACCES;
            ::close(options.heldFd);
            return result;
        }
        char head[2] = {};
        // pread leaves the file offset at 0. A "#!" start marks a script, whose interpreter needs
        // the descriptor left open.
        options.inheritHeld = ::pread(options.heldFd, head, 2, 0) == 2 && head[0] == '#' && head[1] == '!';
    }
    const pid_t pid = Launch(argv, options, result.error);
    if (pid > 0) {
        result.started = true;
        result.pid = pid;
        result.exitCode = WaitForever(pid);
    }
    // Reached after WaitForever returns, or at once when the launch failed.
    CloseQuietly(options.heldFd); // the file stays held until the process has ended
    return result;
}

ProgramResult RunProgramQuietly(const std::vector<std::string>& argv, int timeoutMs) {
    ProgramResult result;
    if (argv.empty() || argv[0].empty()) {
        result.error = ENOENT;
        return result;
    }
    LaunchOptions options;
    options.quiet = true;
    const pid_t pid = Launch(argv, options, result.error);
    if (pid <= 0) {
        return result;
    }
    result.started = true;
    result.pid = pid;
    // A negative timeout is clamped to 0, so the child gets one poll and is then killed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    while (true) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            result.exitCode = ExitCodeOf(status);
            return result;
        }
        // EINTR falls through to the deadline check and the next poll.
        if (done < 0 && errno != EINTR) {
            return result; // reaped elsewhere: the exit code cannot be read
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    PlatformLog(2, "[WARN] platform, program=[%s] ran longer than %d ms, killed", argv[0].c_str(), timeoutMs);
    ::kill(pid, SIGKILL);
    WaitForever(pid);
    result.timedOut = true;
    result.exitCode = -1;
    return result;
}
