// The file that keeps unsent analytics records from one run to the next: one
// record per line, each ended by CR LF.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

namespace qm_analytics {

class CStagingFile {
public:
    explicit CStagingFile(std::string path) : path_(std::move(path)) {}

    // The last `room` record lines of the file, in file order. A line is a
    // record when it starts with "{", ends with "}" (line end removed) and is
    // valid UTF-8; other lines are skipped, and so is any line longer than
    // kMaxLineBytes. The file is streamed, so memory stays below
    // room * kMaxLineBytes whatever its size. A missing file, a symbolic link,
    // anything but a regular file, or a file of another owner reads as empty.
    std::deque<std::string> Read(std::size_t room) const;

    // Replaces the file with one holding records (each followed by CR LF), with
    // mode 0600, through a new temporary name and a rename; a symbolic link at
    // the path is replaced, never followed. False when it cannot be written.
    bool Write(const std::deque<std::string>& records) const;
    // Leaves an empty file (the same way Write does).
    bool Truncate() const { return Write({}); }

    const std::string& Path() const { return path_; }

    // A record holds a few dozen properties whose strings are at most 8 KiB
    // (16 KiB once escaped); 1 MiB is room for about 100 such values, and it
    // bounds what a damaged or planted file can make the reader keep.
    static constexpr std::size_t kMaxLineBytes = std::size_t(1) << 20;

private:
    std::string path_;
};

} // namespace qm_analytics
