// Child processes with fork and exec: descriptors marked close-on-exec in the child,
// an explicit environment, an optional drop to another user, and an exec failure
// reported back through a close-on-exec pipe.
#include "platform/child_process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/platform_log.h"
#include "platform/test_seams.h"

// The process's own environment, read only when test seams are enabled to copy its ZEL_ variables
// into a child's environment.
extern char** environ;

namespace {

// Records a child writes to its parent through the report pipe: {kind, value}.
constexpr int kReportError = 1; // value: the errno of the step that failed
// The detached grandchild writes this after setsid and before its exec; the parent then records
// that id in place of the intermediate child's.
constexpr int kReportPid = 2;   // value: the id of a detached program about to execute

// Every child built by ChildEnvironment gets this PATH, and SearchPath falls back to it when the
// environment has no PATH.
constexpr const char* kChildPath = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
// Copied from this process only when set and non-empty.
constexpr const char* kLocaleVariables[] = {"LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES"};
// Unlike the locale variables, these are copied even when empty, and only under test seams.
constexpr const char* kSanitizerVariables[] = {"ASAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS", "UBSAN_OPTIONS"};

// found stays false when no passwd entry exists; the other fields then keep their empty or zero
// values.
struct UserEntry {
    bool found = false;
    std::string name;
    std::string home;
    gid_t gid = 0;
};

// getpwuid_r writes into a 16384-byte buffer; an entry that needs more makes the call fail, and
// the user then counts as not found.
UserEntry LookUpUser(uid_t uid) {
    UserEntry user;
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        user.found = true;
        user.name = found->pw_name;
        user.home = found->pw_dir;
        user.gid = found->pw_gid;
    }
    return user;
}

// A death by signal maps to 128 plus the signal number, as shells report it: SIGKILL (9) gives
// 137. Any other status gives -1.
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

// The program a bare name stands for in the child's PATH; empty when none exists.
std::string SearchPath(const std::string& name, const ChildEnv& env) {
    // The list is split on ':'. Empty and relative folders are skipped, so in "/usr/bin::bin" only
    // /usr/bin is tried. The loop runs while start <= size so that the last entry is also tried. A
    // candidate only has to exist and not be a folder; execute permission is left for execve to
    // check.
    const auto path = env.find("PATH");
    const std::string list = path == env.end() ? std::string(kChildPath) : path->second;
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t end = std::min(list.find(':', start), list.size());
        const std::string folder = list.substr(start, end - start);
        if (!folder.empty() && folder.front() == '/') {
            const std::string candidate = folder + "/" + name;
            struct stat st {};
            if (::stat(candidate.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
                return candidate;
            }
        }
        start = end + 1;
    }
    return {};
}

// Marks every descriptor from 3 up close-on-exec (async-signal-safe).
void MarkDescriptorsCloseOnExec() {
    // Descriptors 0 to 2 are left alone. Without close_range, each descriptor up to the soft limit
    // gets the flag, or up to 65536 when the limit is infinite or unreadable.
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) {
        return;
    }
    rlimit limit{};
    const rlim_t top = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                           ? limit.rlim_cur
                           : static_cast<rlim_t>(65536);
    for (rlim_t fd = 3; fd < top; ++fd) {
        ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    }
}

// Supplementary groups, gid and uid of the target user, each checked, and no way
// back to the previous identity. 0 or the errno of the step that failed.
int BecomeUser(uid_t uid, gid_t gid, const std::vector<gid_t>& groups) {
    // Groups and gid are set first, while the process still has the right to change them; after
    // setuid drops privilege they could no longer be set. EPERM is used if a failing call left
    // errno at 0.
    if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) {
        return errno != 0 ? errno : EPERM;
    }
    // Both the real and the effective ids must match the target.
    if (::getuid() != uid || ::geteuid() != uid || ::getgid() != gid || ::getegid() != gid) {
        return EPERM;
    }
    // For a target other than root, getting root back must fail; a success here means a saved id
    // still carries privilege.
    if (uid != 0 && (::setuid(0) == 0 || ::setgid(0) == 0)) {
        return EPERM;
    }
    return 0;
}

} // namespace

// The environment is built from scratch rather than inherited. HOME comes from the passwd entry of
// uid, or of the effective uid when uid is negative, and is "/" when no entry or no home is found.
ChildEnv ChildEnvironment(const ChildEnv& overrides, int uid) {
    ChildEnv env;
    env["PATH"] = kChildPath;
    const UserEntry user = LookUpUser(uid < 0 ? ::geteuid() : static_cast<uid_t>(uid));
    env["HOME"] = user.found && !user.home.empty() ? user.home : "/";
    for (const char* name : kLocaleVariables) {
        if (const char* value = std::getenv(name); value != nullptr && *value != '\0') {
            env[name] = value;
        }
    }
    if (TestSeamsEnabled()) {
        for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
            const std::string entry = *e;
            const std::size_t eq = entry.find('=');
            if (eq != std::string::npos && entry.rfind("ZEL_", 0) == 0) {
                env[entry.substr(0, eq)] = entry.substr(eq + 1);
            }
        }
        for (const char* name : kSanitizerVariables) {
            if (const char* value = std::getenv(name); value != nullptr) {
                env[name] = value;
            }
        }
    }
    // Overrides are applied last. An empty value removes the key, so {"HOME", ""} drops HOME; a
    // variable can never be set to an empty value this way.
    for (const auto& [key, value] : overrides) {
        if (value.empty()) {
            env.erase(key);
        } else {
            env[key] = value;
        }
    }
    return env;
}

// The pointers point into strings, so strings must outlive them and must not be resized. A null
// entry ends the array, as execve expects.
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

bool CChildProcess::Start(const std::vector<std::string>& argv, const ChildEnv& env) {
    ChildOptions options;
    options.env = ChildEnvironment(env);
    return Launch(argv, options);
}

bool CChildProcess::Launch(const std::vector<std::string>& argv, const ChildOptions& options) {
    // Launch returns false with the reason in error_, or true with pid_ set and exitCode_ cleared.
    error_ = 0;
    // An empty argv[0] is allowed only when the program is given as a descriptor.
    if (argv.empty() || (argv[0].empty() && options.programFd < 0)) {
        error_ = ENOENT;
        return false;
    }
    // A child that has not yet been reaped blocks a new launch; once an exit code is recorded, the
    // object can be reused.
    if (pid_ > 0 && !exitCode_) {
        error_ = EBUSY;
        return false;
    }
    // execPath picks the file to execute, while argv[0] is still what the program receives as its
    // name.
    std::string program = options.execPath.empty() ? argv[0] : options.execPath;
    // Only bare names are searched, and never when the program comes as a descriptor.
    if (options.programFd < 0 && options.searchPath && program.find('/') == std::string::npos) {
        program = SearchPath(program, options.env);
        if (program.empty()) {
            error_ = ENOENT;
            return false;
        }
    }
    // A script run from its descriptor is read by its interpreter through /dev/fd/N.
    bool keepProgramFd = false;
    if (options.programFd >= 0) {
        char head[2] = {};
        // fexecve runs a "#!" script by passing /dev/fd/N to the interpreter, so that descriptor
        // has to survive exec. Other programs keep it close-on-exec.
        keepProgramFd = ::pread(options.programFd, head, 2, 0) == 2 && head[0] == '#' && head[1] == '!';
    }
    const bool dropUser = options.uid >= 0;
    const uid_t uid = dropUser ? static_cast<uid_t>(options.uid) : 0;
    // When no gid is given, it defaults to the uid's number, and then to the user's primary group
    // when a passwd entry is found.
    gid_t gid = options.gid >= 0 ? static_cast<gid_t>(options.gid) : static_cast<gid_t>(uid);
    std::vector<gid_t> groups;
    if (dropUser) {
        const UserEntry user = LookUpUser(uid);
        if (options.gid < 0 && user.found) {
            gid = user.gid;
        }
        // 64 slots are tried first. When that is too few, getgrouplist returns -1 and sets count
        // to the size it needs, and a second call fills the larger buffer. An unknown user ends up
        // with only gid.
        int count = 64;
        groups.resize(static_cast<std::size_t>(count));
        if (user.found && ::getgrouplist(user.name.c_str(), gid, groups.data(), &count) < 0) {
            groups.resize(static_cast<std::size_t>(count));
            ::getgrouplist(user.name.c_str(), gid, groups.data(), &count);
        }
        groups.resize(user.found ? static_cast<std::size_t>(count) : 0);
        if (groups.empty()) {
            groups.push_back(gid);
        }
    }

    // Everything the child uses is built before the fork. The forked copy of a threaded process
    // may only make async-signal-safe calls, and allocating there could deadlock.
    std::vector<std::string> envStrings;
    for (const auto& [key, value] : options.env) {
        envStrings.push_back(key + "=" + value);
    }
    std::vector<char*> envp = NullTerminatedPointers(envStrings);
    std::vector<std::string> args = argv;
    std::vector<char*> cargv = NullTerminatedPointers(args);
    const std::string workingFolder = options.workingFolder;

    int devNull = -1;
    // dup2 places it on 0 to 2 in the child; the copies are not close-on-exec, while this original
    // closes at exec.
    if (options.quiet && (devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC)) < 0) {
        error_ = errno;
        return false;
    }
    int report[2];
    // A successful exec closes the child's write end, so the parent's read sees end of file. A
    // failure sends an error record first.
    if (::pipe2(report, O_CLOEXEC) != 0) {
        error_ = errno;
        CloseQuietly(devNull);
        return false;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        sigset_t none;
        // A blocked mask and an ignored SIGPIPE would otherwise carry through exec into the new
        // program.
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        ::sigaction(SIGPIPE, &fallback, nullptr);
        if (devNull >= 0) {
            for (int target = 0; target <= 2; ++target) {
                // If /dev/null itself landed on 0 to 2, dup2 onto itself would leave close-on-exec
                // set, so the flag is cleared instead.
                if (devNull == target) {
                    ::fcntl(target, F_SETFD, 0);
                } else {
                    ::dup2(devNull, target);
                }
            }
        }
        // The order matters: this comes before answerFd is copied to 3, so the copy does not get
        // the flag too.
        MarkDescriptorsCloseOnExec();
        if (options.answerFd == 3) {
            ::fcntl(3, F_SETFD, 0);
        } else if (options.answerFd >= 0) {
            ::dup2(options.answerFd, 3); // the copy is not close-on-exec
        }
        // The user change comes before chdir, so the working folder is entered with the target
        // user's rights.
        int failure = dropUser ? BecomeUser(uid, gid, groups) : 0;
        if (failure == 0 && !workingFolder.empty() && ::chdir(workingFolder.c_str()) != 0) {
            failure = errno;
        }
        // In a double fork, the intermediate child exits with 0 at once. The grandchild starts its
        // own session and keeps the report pipe's write end, so the parent goes on reading until
        // the grandchild has executed or failed.
        if (failure == 0 && options.detach) {
            const pid_t grandchild = ::fork();
            if (grandchild > 0) {
                ::_exit(0);
            }
            if (grandchild < 0) {
                failure = errno;
            } else {
                ::setsid();
                // The id is sent before exec; if exec then fails, an error record follows it.
                const int started[2] = {kReportPid, static_cast<int>(::getpid())};
                [[maybe_unused]] const ssize_t sent = ::write(report[1], started, sizeof(started));
            }
        }
        if (failure == 0) {
            if (options.programFd >= 0) {
                if (keepProgramFd) {
                    ::fcntl(options.programFd, F_SETFD, 0);
                }
                ::fexecve(options.programFd, cargv.data(), envp.data());
            } else {
                ::execve(program.c_str(), cargv.data(), envp.data());
            }
            // Reached only when exec returned, which it does only on failure.
            failure = errno;
        }
        const int failed[2] = {kReportError, failure};
        // 127 is the exit code shells use for a command that could not be executed.
        [[maybe_unused]] const ssize_t written = ::write(report[1], failed, sizeof(failed));
        ::_exit(127);
    }
    // Saved at once, before close can overwrite errno.
    const int forkError = errno;
    ::close(report[1]);
    CloseQuietly(devNull);
    if (pid < 0) {
        ::close(report[0]);
        error_ = forkError;
        PlatformLog(1, "[ERROR] platform, cannot start=[%s] errno=[%d]", argv[0].c_str(), error_);
        return false;
    }
    // Records until every writer has executed or ended: the started process's id
    // (detached runs) and the error of a step that failed.
    bool failed = false;
    int childError = 0;
    int startedPid = pid;
    // Each record is two ints. End of file or a short read ends the loop; EINTR retries the read.
    while (true) {
        int record[2] = {};
        const ssize_t n = ::read(report[0], record, sizeof(record));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n != static_cast<ssize_t>(sizeof(record))) {
            break;
        }
        if (record[0] == kReportPid) {
            startedPid = record[1];
        } else {
            failed = true;
            childError = record[1];
        }
    }
    ::close(report[0]);
    // A failed child has exited with 127, and a detached run's intermediate with 0. Neither is
    // waited for later, so they are reaped here.
    if (failed || options.detach) {
        // A failed child, or the intermediate of a detached run, has ended: reap it.
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (failed) {
        error_ = childError;
        PlatformLog(1, "[ERROR] platform, cannot start=[%s] errno=[%d]", argv[0].c_str(), error_);
        return false;
    }
    // For a detached run this is the grandchild, which is not this process's child, so waitpid on
    // it in Wait fails and Wait returns no code.
    pid_ = startedPid;
    exitCode_.reset();
    return true;
}

// A recorded code is returned again without a new wait. A negative timeout blocks; otherwise the
// child is polled with WNOHANG every 10 ms until the deadline. A timeout of 0 makes one check
// only, and 25 ms makes about three.
std::optional<int> CChildProcess::Wait(int timeoutMs) {
    if (exitCode_ || pid_ <= 0) {
        return exitCode_;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, timeoutMs < 0 ? 0 : WNOHANG);
        if (r == pid_) {
            exitCode_ = ExitCodeOf(status);
            return exitCode_;
        }
        // EINTR loops again, including during a blocking wait.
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
    // Once an exit code is recorded this is false, so no signal goes to a pid that may have been
    // reused.
    return pid_ > 0 && !exitCode_ && ::kill(pid_, signalNumber) == 0;
}

void CChildProcess::Kill() {
    // Only a child that was still running and got the signal is waited for.
    if (Signal(SIGKILL)) {
        Wait();
    }
}

namespace {

// Starts argv with options and waits for its end.
ProgramResult LaunchAndWait(const std::vector<std::string>& argv, const ChildOptions& options) {
    // When Launch fails, started stays false and error holds the reason. Without an exit code from
    // Wait, exitCode is -1.
    ProgramResult result;
    CChildProcess child;
    if (!child.Launch(argv, options)) {
        result.error = child.Error();
        return result;
    }
    result.started = true;
    result.pid = child.Pid();
    result.exitCode = child.Wait().value_or(-1);
    return result;
}

} // namespace

ProgramResult RunOpenedProgram(int fd, const std::vector<std::string>& argv, const std::string& workingFolder) {
    ProgramResult result;
    struct stat st {};
    // A negative descriptor gives EBADF; a failed fstat or a file that is not regular gives
    // EACCES.
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        result.error = fd < 0 ? EBADF : EACCES;
        return result;
    }
    ChildOptions options;
    options.env = ChildEnvironment();
    options.programFd = fd;
    options.workingFolder = workingFolder;
    // With no argv, "program" is passed as argv[0]; fexecve finds the file through the descriptor,
    // not through this name.
    return LaunchAndWait(argv.empty() ? std::vector<std::string>{"program"} : argv, options);
}

ProgramResult RunProgram(const std::vector<std::string>& argv, bool holdFile) {
    ProgramResult result;
    if (argv.empty() || argv[0].empty()) {
        result.error = ENOENT;
        return result;
    }
    // The path is opened once and the opened file is run, so a change to the path after the open
    // does not change which file executes.
    if (holdFile) {
        // O_NONBLOCK keeps a FIFO from blocking the open; only regular files run.
        const int fd = ::open(argv[0].c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            result.error = errno;
            return result;
        }
        result = RunOpenedProgram(fd, argv);
        ::close(fd); // the file stays held until the process has ended
        return result;
    }
    ChildOptions options;
    options.env = ChildEnvironment();
    options.searchPath = true;
    return LaunchAndWait(argv, options);
}

ProgramResult RunProgramQuietly(const std::vector<std::string>& argv, int timeoutMs) {
    ProgramResult result;
    ChildOptions options;
    options.env = ChildEnvironment();
    options.searchPath = true;
    options.quiet = true;
    CChildProcess child;
    if (!child.Launch(argv, options)) {
        result.error = child.Error();
        return result;
    }
    result.started = true;
    result.pid = child.Pid();
    // A negative timeout becomes 0, a single check. A program that has not finished by then is
    // killed, and the log reports the original value, for example -1.
    if (const std::optional<int> code = child.Wait(timeoutMs < 0 ? 0 : timeoutMs)) {
        result.exitCode = *code;
        return result;
    }
    PlatformLog(2, "[WARN] platform, program=[%s] ran longer than %d ms, killed", argv[0].c_str(), timeoutMs);
    child.Kill();
    result.timedOut = true;
    result.exitCode = -1;
    return result;
}
