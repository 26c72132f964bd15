// Walks into the user's home with openat and O_NOFOLLOW, checking every level.
#include "platform/user_home.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/desktop_user.h"
#include "platform/linux/full_io.h"
#include "platform/linux/scoped_fd.h"
#include "platform/platform_log.h"

namespace {

// Confines file access to paths under one user's home. Each path is split into levels below the
// home, then opened one level at a time with openat relative to the previous folder's descriptor,
// so no symlink is followed and every level is checked for the user's ownership and for having no
// write bit for others. OpenFolder does that walk, optionally creating missing levels and handing
// root-made ones to the user. OpenParent uses it to reach the folder holding a file, and ReadFile,
// WriteFile and RemoveFile then act on the bare name inside that descriptor. These flags make each
// open fail on a symlink or a non-folder and keep descriptors out of exec'd children.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Paired with the pid in WriteFile, this gives two writes in the same process, even on different
// threads, different temporary names.
std::atomic<unsigned> g_tempCounter{0};

} // namespace

CUserHome::CUserHome(std::string home, unsigned uid, unsigned gid) : home_(std::move(home)), uid_(uid), gid_(gid) {
    // Trailing slashes are dropped so home_ works as a plain prefix in Split, e.g. "/home/ann//"
    // becomes "/home/ann"; a bare "/" is kept.
    while (home_.size() > 1 && home_.back() == '/') {
        home_.pop_back();
    }
}

CUserHome CUserHome::ForDesktopUser() {
    const DesktopUser user = GetDesktopUser();
    // A missing or relative home falls back to root's home with uid and gid 0.
    if (user.home.empty() || user.home.front() != '/') {
        return CUserHome("/root", 0, 0);
    }
    return CUserHome(user.home, user.uid, user.gid);
}

// Fills levels with the components below home_, and fails when path is neither home_ nor under it
// at a slash boundary, or when any component is "." or "..". Example: home "/home/ann" and path
// "/home/ann//docs/a.txt" give {"docs","a.txt"}, the empty component being skipped;
// "/home/annie/x" fails because the character after the prefix is 'i', not '/'. With home "/",
// every absolute path passes the prefix test.
bool CUserHome::Split(const std::string& path, std::vector<std::string>& levels) const {
    levels.clear();
    if (home_.empty() || home_.front() != '/' || path.compare(0, home_.size(), home_) != 0 ||
        (path.size() > home_.size() && path[home_.size()] != '/' && home_ != "/")) {
        return false;
    }
    // Scanning starts at the slash after the prefix; a path equal to home_ gives no levels.
    std::size_t start = home_.size();
    while (start < path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string level = path.substr(start, end - start);
        if (level == "." || level == "..") {
            return false;
        }
        if (!level.empty()) {
            levels.push_back(level);
        }
        // end + 1 steps over the slash; when end is path.size() the loop ends.
        start = end + 1;
    }
    return true;
}

bool CUserHome::Contains(const std::string& path) const {
    std::vector<std::string> levels;
    return Split(path, levels);
}

// where is used only in log lines; the descriptor alone decides, so the check applies to the
// folder actually opened.
bool CUserHome::IsUsableFolder(int fd, const std::string& where) const {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
        PlatformLog(1, "[ERROR] platform, not a folder=[%s]", where.c_str());
        return false;
    }
    if (st.st_uid != uid_) {
        PlatformLog(1, "[ERROR] platform, folder=[%s] belongs to uid=[%u], not to the user uid=[%u]", where.c_str(),
                    static_cast<unsigned>(st.st_uid), uid_);
        return false;
    }
    if ((st.st_mode & S_IWOTH) != 0) {
        PlatformLog(1, "[ERROR] platform, folder=[%s] is writable by everyone", where.c_str());
        return false;
    }
    return true;
}

// Returns a descriptor the caller must close, or -1. home_ is opened by path, where O_NOFOLLOW
// covers only its last component, and checked. Each level is then opened relative to the previous
// descriptor, so a level swapped for a symlink during the walk fails instead of being followed.
// With create, a missing level is made with mode; EEXIST from a concurrent creator is tolerated
// and the reopen decides.
int CUserHome::OpenFolder(const std::string& folder, bool create, unsigned mode) const {
    std::vector<std::string> levels;
    if (!Split(folder, levels)) {
        PlatformLog(1, "[ERROR] platform, folder=[%s] is not inside the home=[%s]", folder.c_str(), home_.c_str());
        return -1;
    }
    CScopedFd current(::open(home_.c_str(), kFolderFlags));
    if (current.Get() < 0) {
        PlatformLog(1, "[ERROR] platform, cannot open the home=[%s] errno=[%d]", home_.c_str(), errno);
        return -1;
    }
    std::string where = home_;
    if (!IsUsableFolder(current.Get(), where)) {
        return -1;
    }
    for (const std::string& level : levels) {
        where += "/" + level;
        int next = ::openat(current.Get(), level.c_str(), kFolderFlags);
        // made marks that this call created the level, so only folders made here are handed over
        // with fchown.
        bool made = false;
        if (next < 0 && errno == ENOENT && create) {
            made = ::mkdirat(current.Get(), level.c_str(), mode) == 0;
            if (!made && errno != EEXIST) {
                PlatformLog(1, "[ERROR] platform, cannot create folder=[%s] errno=[%d]", where.c_str(), errno);
                return -1;
            }
            // Reopened whether mkdirat succeeded or another process created the entry first; the
            // same flags still refuse a symlink placed there.
            next = ::openat(current.Get(), level.c_str(), kFolderFlags);
        }
        if (next < 0) {
            PlatformLog(1, "[ERROR] platform, cannot open folder=[%s] errno=[%d]", where.c_str(), errno);
            return -1;
        }
        current.Reset(next);
        // A folder made here by root goes to the user, through the descriptor just opened.
        struct stat st {};
        // A failed fstat skips the handover, and the folder is then judged by IsUsableFolder as it
        // stands.
        if (made && ::fstat(next, &st) == 0 && st.st_uid != uid_ && st.st_uid == ::geteuid() &&
            ::fchown(next, uid_, gid_) != 0) {
            PlatformLog(1, "[ERROR] platform, cannot give folder=[%s] to the user errno=[%d]", where.c_str(), errno);
            return -1;
        }
        // Checked after the handover, so a folder made here is judged with its final owner.
        if (!IsUsableFolder(next, where)) {
            return -1;
        }
    }
    return current.Release();
}

// Puts the last component in name and opens the folder above it without creating anything. A path
// equal to home_ has no levels and is refused, so name is never empty on success.
int CUserHome::OpenParent(const std::string& path, std::string& name) const {
    std::vector<std::string> levels;
    if (!Split(path, levels) || levels.empty()) {
        PlatformLog(1, "[ERROR] platform, file=[%s] is not inside the home=[%s]", path.c_str(), home_.c_str());
        return -1;
    }
    name = levels.back();
    std::string folder = home_;
    for (std::size_t i = 0; i + 1 < levels.size(); ++i) {
        folder += "/" + levels[i];
    }
    return OpenFolder(folder, false);
}

// Reads the whole file into content; on any failure, including a file larger than limit bytes,
// content is left empty. O_NONBLOCK keeps the open from hanging on a FIFO, which S_ISREG then
// refuses, and O_NOCTTY keeps a terminal from becoming the controlling terminal.
bool CUserHome::ReadFile(const std::string& path, std::string& content, std::size_t limit) const {
    content.clear();
    std::string name;
    const CScopedFd folder(OpenParent(path, name));
    if (folder.Get() < 0) {
        return false;
    }
    const CScopedFd file(
        ::openat(folder.Get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    // Only the user's own file with no other name: a hard link to a file the user
    // cannot read, placed in their folder, is not read by root for them.
    if (file.Get() < 0 || ::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != uid_ ||
        st.st_nlink != 1) {
        return false;
    }
    char buffer[8192];
    while (true) {
        const ssize_t n = ::read(file.Get(), buffer, sizeof(buffer));
        // An interrupted read is retried.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // The limit is tested before appending, so a file of exactly limit bytes passes; with
        // limit 10, a first read of 12 bytes gives 0 + 12 > 10 and false.
        if (n < 0 || content.size() + static_cast<std::size_t>(n) > limit) {
            content.clear();
            return false;
        }
        if (n == 0) {
            return true;
        }
        content.append(buffer, static_cast<std::size_t>(n));
    }
}

// Replaces the file through a hidden temporary in the same folder: created exclusively with mode
// 0600, given to the user when running as root, set to mode, written fully and synced, then
// renamed over name. On any failure the temporary is unlinked and the old file stays.
bool CUserHome::WriteFile(const std::string& path, const std::string& content, unsigned mode) const {
    std::string name;
    const CScopedFd folder(OpenParent(path, name));
    if (folder.Get() < 0) {
        return false;
    }
    // Example: name "a.conf", pid 42 and counter 7 give ".a.conf.tmp42-7"; O_EXCL makes the open
    // fail rather than reuse an existing entry of that name.
    const std::string temp = "." + name + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(++g_tempCounter);
    const CScopedFd file(
        ::openat(folder.Get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.Get() < 0) {
        PlatformLog(1, "[ERROR] platform, cannot create=[%s] errno=[%d]", path.c_str(), errno);
        return false;
    }
    bool ok = true;
    // Ownership and mode change while the file is still empty, before any content is written.
    if (::geteuid() == 0 && uid_ != 0) {
        ok = ::fchown(file.Get(), uid_, gid_) == 0;
    }
    int error = 0;
    // && stops at the first failing step, whose errno the log line below reports.
    ok = ok && ::fchmod(file.Get(), mode) == 0 && WriteFully(file.Get(), content.data(), content.size(), error) &&
         ::fsync(file.Get()) == 0;
    // renameat replaces whatever holds the name (a link included) without following it.
    if (!ok || ::renameat(folder.Get(), temp.c_str(), folder.Get(), name.c_str()) != 0) {
        PlatformLog(1, "[ERROR] platform, cannot write=[%s] errno=[%d]", path.c_str(), errno);
        ::unlinkat(folder.Get(), temp.c_str(), 0);
        return false;
    }
    return true;
}

// unlinkat without AT_REMOVEDIR does not remove folders, and on a symlink it removes the link
// itself, not its target.
bool CUserHome::RemoveFile(const std::string& path) const {
    std::string name;
    const CScopedFd folder(OpenParent(path, name));
    return folder.Get() >= 0 && ::unlinkat(folder.Get(), name.c_str(), 0) == 0;
}
