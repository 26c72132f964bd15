// Single-instance lock on flock(2): released by the kernel when the holder dies.
#include "platform/instance_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/platform_log.h"
#include "platform/platform_paths.h"
#include "platform/text_convert.h"

CInstanceLock::~CInstanceLock() { Release(); }

std::string CInstanceLock::LockFileName(const std::wstring& name) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : WideToUtf8(name)) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                           c == '-' || (c == '.' && !out.empty());
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out + ".lock";
}

CInstanceLock::Result CInstanceLock::Acquire(const std::wstring& name) {
    Release();
    const std::string runtime = CPlatformPaths::RuntimeFolder();
    if (runtime.empty() || !CPlatformPaths::EnsurePrivateFolder(runtime + "lock/")) {
        PlatformLog(1, "[ERROR] platform, no runtime folder for the instance lock");
        return Result::Failed;
    }
    const std::string path = runtime + "lock/" + LockFileName(name);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        PlatformLog(1, "[ERROR] platform, cannot open lock=[%s] errno=[%d]", path.c_str(), errno);
        return Result::Failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK) {
            return Result::AlreadyHeld;
        }
        PlatformLog(1, "[ERROR] platform, cannot lock=[%s] errno=[%d]", path.c_str(), err);
        return Result::Failed;
    }
    fd_ = fd;
    return Result::Acquired;
}

void CInstanceLock::Release() {
    if (fd_ >= 0) {
        ::close(fd_); // closing drops the flock
        fd_ = -1;
    }
}
