// The single-instance lock: a named lock held for the whole run and released by
// the kernel when the process dies, so a crashed instance never blocks the next.
#pragma once

#include <string>

class CInstanceLock {
public:
    enum class Result { Acquired, AlreadyHeld, Failed };

    CInstanceLock() = default;
    ~CInstanceLock();
    CInstanceLock(const CInstanceLock&) = delete;
    CInstanceLock& operator=(const CInstanceLock&) = delete;

    // Takes the lock "<runtime>/lock/<name>.lock". Names may hold any text; they
    // are escaped into one file name, and a name too long for one is shortened
    // to its start and a hash of the whole.
    Result Acquire(const std::wstring& name);
    // The same lock, waiting for its holder to release it: Acquired or Failed.
    Result Wait(const std::wstring& name);
    void Release();
    bool IsHeld() const { return fd_ >= 0; }

    // The file name used for a lock name (exposed for tests).
    static std::string LockFileName(const std::wstring& name);

private:
    Result Take(const std::wstring& name, bool wait);

    int fd_ = -1;
};
