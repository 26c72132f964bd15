// Single-instance lock on flock(2): released by the kernel when the holder dies.
#include "platform/instance_lock.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform_log.h"
#include "platform/platform_paths.h"
#include "platform/text_convert.h"

namespace {

constexpr std::size_t kMaxFileName = 255; // NAME_MAX of the usual file systems
constexpr std::size_t kKeptPrefix = 200;

// FNV-1a, 64 bits: tells apart names that share their first kKeptPrefix characters.
std::uint64_t HashName(const std::string& bytes) {
    std::uint64_t hash = 0xCBF29CE484222325ULL;
    for (unsigned char c : bytes) {
        hash = (hash ^ c) * 0x100000001B3ULL;
    }
    return hash;
}

} // namespace

CInstanceLock::~CInstanceLock() {
    Release();
}

std::string CInstanceLock::LockFileName(const std::wstring& name) {
    const std::string utf8 = WideToUtf8(name);
    std::string out;
    for (unsigned char c : utf8) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                           c == '-' || (c == '.' && !out.empty());
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            AppendPercentEscaped(out, c);
        }
    }
    if (out.size() + 5 <= kMaxFileName) {
        return out + ".lock";
    }
    // Too long for one file name (a CJK character takes nine): a readable start,
    // never cut inside a %XX, then '~' (which the escaping never yields) and a hash of the whole name.
    std::size_t keep = kKeptPrefix;
    if (out[keep - 1] == '%') {
        keep -= 1;
    } else if (out[keep - 2] == '%') {
        keep -= 2;
    }
    char suffix[32];
    std::snprintf(suffix, sizeof(suffix), "~%016llX.lock", static_cast<unsigned long long>(HashName(utf8)));
    return out.substr(0, keep) + suffix;
}

CInstanceLock::Result CInstanceLock::Acquire(const std::wstring& name) {
    return Take(name, false);
}

CInstanceLock::Result CInstanceLock::Wait(const std::wstring& name) {
    return Take(name, true);
}

CInstanceLock::Result CInstanceLock::Take(const std::wstring& name, bool wait) {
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
    // Only our own regular file is a lock: nothing planted in the folder counts.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        PlatformLog(1, "[ERROR] platform, lock=[%s] is not a file of this user", path.c_str());
        ::close(fd);
        return Result::Failed;
    }
    int locked = ::flock(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB);
    while (locked != 0 && wait && errno == EINTR) {
        locked = ::flock(fd, LOCK_EX);
    }
    if (locked != 0) {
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
