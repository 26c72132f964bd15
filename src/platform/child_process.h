// Child processes: started from an argument vector (never through a shell) with an
// explicit environment and no descriptor of ours but the standard streams, then
// waited for. The one launcher of the system: helpers, installers run from their
// verified descriptor, and programs run as the desktop user all start here.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

using ChildEnv = std::map<std::string, std::string>;

// The environment a child gets unless its caller adds to it: a fixed PATH, HOME
// of the user it runs as, the locale variables of this process (LANG, LANGUAGE,
// LC_ALL, LC_MESSAGES) and, in builds with test seams, the ZEL_* and sanitizer
// variables. Nothing else of this process's environment reaches a child.
// overrides are applied on top; an empty value removes a variable.
ChildEnv ChildEnvironment(const ChildEnv& overrides = {}, int uid = -1);

// Pointers to the strings' characters followed by a null pointer, as exec wants
// its argv and envp; valid while the strings live unchanged.
std::vector<char*> NullTerminatedPointers(std::vector<std::string>& strings);

struct ChildOptions {
    ChildEnv env;            // the child's whole environment (see ChildEnvironment)
    int programFd = -1;      // run this open file (fexecve) instead of the path argv[0]
    int answerFd = -1;       // handed to the child as its descriptor 3 (the one kept beyond 0-2)
    std::string execPath;    // when set, run this path; argv[0] stays the name the program sees
    bool searchPath = false; // a bare argv[0] (no "/") is looked up in env's PATH
    bool quiet = false;      // standard input, output and error on /dev/null
    int uid = -1;            // run as this user: supplementary groups, gid and uid are
    int gid = -1;            // set and checked before exec (gid -1: the user's own group)
    // Entered after the change of user; empty: this process's folder.
    std::string workingFolder;
    // Not this process's child: started through an intermediate process that is
    // reaped at once, in a session of its own, so it is never left a zombie and
    // outlives nothing of ours. Launch returns once it has executed (or failed to);
    // Pid() is its id and Wait() answers nothing.
    bool detach = false;
};

class CChildProcess {
public:
    CChildProcess() = default;
    ~CChildProcess(); // does not kill the child; it only stops tracking it
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    // Starts argv[0] (a path, not looked up) with ChildEnvironment(env).
    bool Start(const std::vector<std::string>& argv, const ChildEnv& env = {});

    // Starts with every option. Every descriptor but 0-2 is closed in the child
    // (a "#!" script run from programFd keeps that one: its interpreter reads it
    // as /dev/fd/N). False with Error() set when the program did not start,
    // including an exec that failed in the child or a user it could not become.
    bool Launch(const std::vector<std::string>& argv, const ChildOptions& options);

    // Waits up to timeoutMs (negative: forever). The exit code, or 128 + the signal
    // number when a signal ended it; nothing when it is still running.
    std::optional<int> Wait(int timeoutMs = -1);

    bool Signal(int signalNumber);
    // SIGKILL, then waits for the end, so the process is reaped.
    void Kill();
    int Pid() const { return pid_; }
    int Error() const { return error_; }

private:
    int pid_ = -1;
    int error_ = 0;
    std::optional<int> exitCode_;
};

struct ProgramResult {
    bool started = false;  // the program was executed
    int pid = -1;          // of the process, once started
    int exitCode = -1;     // its exit status, or 128 + the signal number that ended it
    int error = 0;         // errno of the open or start that failed
    bool timedOut = false; // killed because it ran too long
};

// Runs argv (argv[0] is the program) and waits for its end without a time limit.
// With holdFile, argv[0] (a path) is opened read-only first and run through
// RunOpenedProgram, so what runs is the file that was opened even when its path is
// replaced or removed meanwhile. Without holdFile, a program name without "/" is
// looked up in the child's PATH.
ProgramResult RunProgram(const std::vector<std::string>& argv, bool holdFile);

// Runs the regular file open (for reading, with no writer) on fd with argv and
// waits for its end; fd stays the caller's and open until the process has ended.
// workingFolder: the folder it starts in; empty: this process's folder.
ProgramResult RunOpenedProgram(int fd, const std::vector<std::string>& argv, const std::string& workingFolder = {});

// Runs argv (a name without "/" is looked up in PATH) with standard input, output
// and error on /dev/null, and waits up to timeoutMs. A program still running then
// is killed (SIGKILL) and reaped: timedOut is set and the exit code is -1.
ProgramResult RunProgramQuietly(const std::vector<std::string>& argv, int timeoutMs);
