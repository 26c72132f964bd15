// The folder chooser's process. GTK's file chooser can create folders, open
// them in other programs and write bookmarks: in a process running as root it
// would do all that as root. So the dialog never runs here: a child process
// that re-executes this program (from a descriptor opened on it, no path
// lookup) shows it, as the desktop user when this process is root, and sends
// back the chosen path. The caller waits on its message loop; the child's
// answer, or its end, wakes that loop.
#pragma once

#include <memory>
#include <string>

struct FolderChoiceRequest {
    std::string title;         // UTF-8
    std::string startFolder;   // where it opens (empty: the chooser's own start)
    unsigned long ownerWindow; // the X window the dialog stays above (0: none)
};

class CFolderChoiceProcess {
public:
    CFolderChoiceProcess();
    ~CFolderChoiceProcess(); // a running child is killed and reaped
    CFolderChoiceProcess(const CFolderChoiceProcess&) = delete;
    CFolderChoiceProcess& operator=(const CFolderChoiceProcess&) = delete;

    // Starts the child; false (with a log line) when it cannot start, or when
    // this process is root and the desktop user is root too (no one to run it as).
    // The answer is read on the thread's default main context as it arrives.
    bool Start(const FolderChoiceRequest& request);

    // The child has answered or ended (its pipe closed), or Stop ran.
    bool Finished() const;

    // Once finished: the chosen path as the child sent it, when it is absolute,
    // shorter than PATH_MAX, UTF-8 without control characters and nothing came
    // after it; empty otherwise (cancelled, failed, garbage).
    std::string Result() const;

    // Kills and reaps the child (nothing is chosen). Also done once finished.
    void Stop();

    // The child's process id while it runs (tests), else -1.
    int Pid() const;

    // Tests: the program run instead of this one's own executable (an open
    // descriptor the caller keeps; -1 restores the default).
    static void UseProgramForTests(int fd);

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};
