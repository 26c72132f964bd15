// The desktop user's home as an elevated process reaches into it. Everything in
// a home belongs to its user and may be a trap (a link to /etc, a FIFO, a folder
// swapped half-way), so nothing here resolves a path: every level is opened with
// openat and O_NOFOLLOW from the home, and must be a folder owned by the user and
// not writable by others. Folders created on the way are given to the user; files
// are created O_EXCL|O_NOFOLLOW and given to the user before they get their name.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class CUserHome {
public:
    // home: an absolute path without a trailing "/"; uid and gid: the user's.
    CUserHome(std::string home, unsigned uid, unsigned gid);

    // The desktop user's home (GetDesktopUser); root's home when it is unknown.
    static CUserHome ForDesktopUser();

    const std::string& Path() const { return home_; }
    unsigned Uid() const { return uid_; }
    unsigned Gid() const { return gid_; }

    // True when path is the home or lies under it, with no "." or ".." levels.
    bool Contains(const std::string& path) const;

    // A descriptor (O_DIRECTORY, close-on-exec) of folder, a path inside the home;
    // with create, missing levels are made with mode and given to the user. -1
    // (logged) when a level is missing, a link, not a folder, not the user's, or
    // writable by others. The caller closes the descriptor.
    int OpenFolder(const std::string& folder, bool create, unsigned mode = 0700) const;

    // Reads a regular file of at most limit bytes; never a link, FIFO or device.
    bool ReadFile(const std::string& path, std::string& content, std::size_t limit) const;

    // Writes path (its folder must exist) through a new temporary name in the same
    // folder, flushed, given to the user with mode, then renamed into place: a link
    // or file already at path is replaced, never written through.
    bool WriteFile(const std::string& path, const std::string& content, unsigned mode) const;

    // Removes the file (or link) path; true when it was removed.
    bool RemoveFile(const std::string& path) const;

private:
    // The levels of path below the home; false when path is not inside it.
    bool Split(const std::string& path, std::vector<std::string>& levels) const;
    // The folder that holds path, and the name path has in it.
    int OpenParent(const std::string& path, std::string& name) const;
    bool IsUsableFolder(int fd, const std::string& where) const;

    std::string home_;
    unsigned uid_;
    unsigned gid_;
};
