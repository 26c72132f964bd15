// Copying the display's cookie into root's runtime folder.
#include "platform/linux/display_cookie.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/full_io.h"
#include "platform/linux/scoped_fd.h"
#include "platform/platform_log.h"
#include "platform/platform_paths.h"

namespace {

// Cap on the cookie file's size. The read buffer below is one byte larger, so a file that grew
// past the cap after fstat is still caught by the size check after the loop.
constexpr off_t kMaxCookieFile = 64 * 1024;

// Logs which source was refused and why, then returns false, so each check can end CopyForRoot in
// one statement. error is 0 where no system call failed.
bool Fail(const std::string& source, const char* why, int error) {
    PlatformLog(1, "[ERROR] platform, display cookie not used=[%s] reason=[%s] errno=%d", source.c_str(), why, error);
    return false;
}

} // namespace

bool CDisplayCookie::CopyForRoot(const std::string& source, unsigned owner, std::string& copy) {
    if (source.empty() || source.front() != '/') {
        return Fail(source, "not an absolute path", 0);
    }
    // O_NOFOLLOW makes the open fail on a final symbolic link, and O_NONBLOCK keeps a FIFO from
    // stalling it. The checks that follow use fstat on this descriptor, so they apply to the very
    // file that is read.
    const CScopedFd in(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (in.Get() < 0) {
        return Fail(source, "cannot be opened", errno);
    }
    struct stat st {};
    if (::fstat(in.Get(), &st) != 0) {
        return Fail(source, "cannot be examined", errno);
    }
    if (!S_ISREG(st.st_mode)) {
        return Fail(source, "not a regular file", 0);
    }
    // Accepts the desktop user's file or root's; any other owner is refused.
    if (st.st_uid != owner && st.st_uid != 0) {
        return Fail(source, "owned by another user", 0);
    }
    if (st.st_size > kMaxCookieFile) {
        return Fail(source, "too large", 0);
    }
    // Reads until end of file or until kMaxCookieFile + 1 bytes are in. A file of exactly 65536
    // bytes passes; one that reaches 65537 fails below.
    std::string bytes(static_cast<std::size_t>(kMaxCookieFile) + 1, '\0');
    std::size_t size = 0;
    while (size < bytes.size()) {
        const ssize_t n = ::read(in.Get(), bytes.data() + size, bytes.size() - size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return Fail(source, "cannot be read", errno);
        }
        if (n == 0) {
            break;
        }
        size += static_cast<std::size_t>(n);
    }
    if (size > static_cast<std::size_t>(kMaxCookieFile)) {
        return Fail(source, "too large", 0);
    }
    const std::string folder = CPlatformPaths::RuntimeFolder();
    if (folder.empty()) {
        return Fail(source, "no runtime folder", errno);
    }
    // Root's private folder: a name left by an earlier process of the same id is stale.
    const std::string target = folder + "xauthority-" + std::to_string(::getpid());
    ::unlink(target.c_str());
    // O_EXCL after the unlink means a fresh file is always created, never an existing one reused,
    // and 0600 keeps the copy to root.
    const CScopedFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.Get() < 0) {
        return Fail(source, "the copy cannot be created", errno);
    }
    int error = 0;
    // The copy is synced before its path is handed out. On failure the partial copy is removed and
    // WriteFully's error is preferred over fsync's errno.
    if (!WriteFully(out.Get(), bytes.data(), size, error) || ::fsync(out.Get()) != 0) {
        error = error != 0 ? error : errno;
        ::unlink(target.c_str());
        return Fail(source, "the copy cannot be written", error);
    }
    copy = target;
    return true;
}
