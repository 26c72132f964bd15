// Programs run to their end: started from an argument vector (never through a
// shell), waited for, and their exit status read.
#pragma once

#include <string>
#include <vector>

struct ProgramResult {
    bool started = false;  // the program was executed
    int pid = -1;          // of the process, once started
    int exitCode = -1;     // its exit status, or 128 + the signal number that ended it
    int error = 0;         // errno of the open or start that failed
    bool timedOut = false; // killed because it ran too long
};

// Runs argv (argv[0] is the program) and waits for its end without a time limit.
// With holdFile, argv[0] (a path) is opened read-only first and the process is
// started from that descriptor (fexecve); the descriptor stays open until the
// process has ended, so what runs is the file that was opened even when its path
// is replaced or removed meanwhile. A "#!" script is run through the same
// descriptor, so it is inherited by the interpreter (as /dev/fd/N). Without
// holdFile, a program name without "/" is looked up in PATH.
ProgramResult RunProgram(const std::vector<std::string>& argv, bool holdFile);

// Runs argv (a name without "/" is looked up in PATH) with standard input, output
// and error on /dev/null, and waits up to timeoutMs. A program still running then
// is killed (SIGKILL) and reaped: timedOut is set and the exit code is -1.
ProgramResult RunProgramQuietly(const std::vector<std::string>& argv, int timeoutMs);
