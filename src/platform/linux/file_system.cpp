// File and folder operations on POSIX calls.
#include "platform/file_system.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/full_io.h"
#include "platform/random_source.h"

bool PathExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Also true when the path already exists as a directory.
bool MakeDirectory(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    if (::mkdir(path.c_str(), 0755) == 0) {
        return true;
    }
    return errno == EEXIST && IsDirectory(path);
}

// Only absolute paths. Each level is created from the top down, with EEXIST ignored: "/a/b/" tries
// "/a" then "/a/b", and skips the final level "/a/b/" because it ends in '/'. The result is
// whether the whole path is then a directory.
bool MakeFolders(const std::string& folder, unsigned mode) {
    if (folder.empty() || folder.front() != '/') {
        return false;
    }
    std::size_t pos = 0;
    do {
        pos = folder.find('/', pos + 1);
        const std::string level = folder.substr(0, pos);
        if (level.back() != '/' && ::mkdir(level.c_str(), mode) != 0 && errno != EEXIST) {
            return false;
        }
    } while (pos != std::string::npos);
    return IsDirectory(folder);
}

std::string WithSlash(std::string path) {
    if (!path.empty() && path.back() != '/') {
        path.push_back('/');
    }
    return path;
}

// Seconds since the epoch; 0 for an empty path or a failed stat.
std::int64_t GetFileModifyTime(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) {
        return 0;
    }
    return static_cast<std::int64_t>(st.st_mtime);
}

// Leaves out "." and ".."; when d_type is unknown or a symbolic link, stat decides, so a link to a
// folder counts as a folder.
std::vector<DirEntry> ListDirectory(const std::string& folder) {
    std::vector<DirEntry> entries;
    DIR* dir = folder.empty() ? nullptr : ::opendir(folder.c_str());
    if (dir == nullptr) {
        return entries;
    }
    std::string base = folder;
    if (base.back() != '/') {
        base.push_back('/');
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        bool isDir = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            isDir = IsDirectory(base + name);
        }
        entries.push_back({name, isDir});
    }
    ::closedir(dir);
    return entries;
}

bool RenameFile(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()) == 0; }

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

// error gets unlink's errno, or 0 on success.
bool RemoveFile(const std::string& path, int& error) {
    error = ::unlink(path.c_str()) == 0 ? 0 : errno;
    return error == 0;
}

namespace {

// Creates a fresh temporary file beside path: a new random name, created with
// O_EXCL|O_NOFOLLOW, so nothing planted under a guessable name (a symbolic or
// hard link) is ever opened. Returns the descriptor, or -1.
int CreateTemporaryBeside(const std::string& path, unsigned mode, std::string& temp) {
    // Each try appends 8 random bytes as 16 hex digits after ".tmp"; only EEXIST leads to another
    // try, at most 16, and a random-source failure or any other open error returns -1 at once.
    static const char hex[] = "0123456789abcdef";
    for (int attempt = 0; attempt < 16; ++attempt) {
        unsigned char random[8] = {};
        if (!FillRandomBytes(random, sizeof random)) {
            return -1;
        }
        temp = path + ".tmp";
        for (const unsigned char byte : random) {
            temp.push_back(hex[byte >> 4]);
            temp.push_back(hex[byte & 15]);
        }
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

} // namespace

// Written, fsynced and closed before the rename, so path names either its old file or the whole
// new content; close's result counts even after a failed write, and the temporary file is unlinked
// on any failure.
bool WriteFileAtomically(const std::string& path, const std::string& content, unsigned mode) {
    std::string temp;
    const int fd = CreateTemporaryBeside(path, mode, temp);
    if (fd < 0) {
        return false;
    }
    int error = 0;
    bool ok = WriteFully(fd, content.data(), content.size(), error);
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

// Reads to end of file, retrying on EINTR. A read error or going past limit returns false with
// content holding what was read so far.
bool ReadWholeFile(const std::string& path, std::string& content, std::size_t limit) {
    content.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char buffer[8192];
    bool ok = true;
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) {
            break;
        }
        if (content.size() + static_cast<std::size_t>(n) > limit) {
            ok = false;
            break;
        }
        content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return ok;
}
