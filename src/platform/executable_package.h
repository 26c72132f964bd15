// A downloaded installer held open from its check to its run: the bytes that are
// hashed and the program that runs as root are the same open file, whatever
// happens to its path in between.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/child_process.h"

class CExecutablePackage {
public:
    CExecutablePackage() = default;
    ~CExecutablePackage();
    CExecutablePackage(const CExecutablePackage&) = delete;
    CExecutablePackage& operator=(const CExecutablePackage&) = delete;

    // Opens path read-only, never through a symbolic link, and checks that root
    // may run what it opened: a regular file owned by root or by this process's
    // user, writable by nobody else, with no other hard link, in a folder no
    // other user can change. False
    // with a log line and an errno-style error (EPERM for a failed ownership,
    // mode or folder check) otherwise; nothing stays open then.
    bool Open(const std::string& path, int& error);
    bool IsOpen() const { return fd_ >= 0; }
    std::int64_t Size() const;

    // Hands the whole file, from its first byte, to sink in blocks read through
    // the held descriptor. False on a read error.
    bool ReadAll(const std::function<void(const void* data, std::size_t size)>& sink, int& error) const;

    // Makes the held file executable (mode 0755, through the descriptor) and runs
    // it with argv (argv[0] is the name it sees) and ChildEnvironment(), as the
    // current user, in the folder "/", waiting without a time limit for its end.
    ProgramResult Run(const std::vector<std::string>& argv);

    void Close();

private:
    int fd_ = -1;
    std::string path_;
};
