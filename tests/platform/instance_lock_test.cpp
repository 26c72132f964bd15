// The single-instance lock within one process (each open is a separate holder)
// and its file names. The cross-process cases run in the zel process tests.
#include "platform/instance_lock.h"

#include <atomic>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

#include "platform/platform_paths.h"

TEST(InstanceLock, SecondHolderIsRefusedUntilTheFirstReleases) {
    CInstanceLock first;
    CInstanceLock second;
    CInstanceLock other;
    EXPECT_EQ(first.Acquire(L"Product_zel"), CInstanceLock::Result::Acquired);
    EXPECT_EQ(second.Acquire(L"Product_zel"), CInstanceLock::Result::AlreadyHeld);
    EXPECT_EQ(other.Acquire(L"Product_zel_fork"), CInstanceLock::Result::Acquired);
    first.Release();
    EXPECT_EQ(second.Acquire(L"Product_zel"), CInstanceLock::Result::Acquired);
}

TEST(InstanceLock, WaiterGetsTheLockOnceItIsReleased) {
    CInstanceLock first;
    ASSERT_EQ(first.Acquire(L"zel-wait-test"), CInstanceLock::Result::Acquired);
    CInstanceLock second;
    std::atomic<bool> acquired{false};
    std::thread waiter([&] { acquired = second.Wait(L"zel-wait-test") == CInstanceLock::Result::Acquired; });
    first.Release(); // the waiter cannot get it before this, and gets it after
    waiter.join();
    EXPECT_TRUE(acquired);
    EXPECT_TRUE(second.IsHeld());
    EXPECT_EQ(first.Acquire(L"zel-wait-test"), CInstanceLock::Result::AlreadyHeld);
}

TEST(InstanceLock, FileOfAnotherUserIsNoLock) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving a file away needs root";
    }
    const std::string folder = CPlatformPaths::RuntimeFolder() + "lock/";
    ASSERT_TRUE(CPlatformPaths::EnsurePrivateFolder(folder));
    const std::string path = folder + CInstanceLock::LockFileName(L"zel-planted");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    CInstanceLock lock;
    EXPECT_EQ(lock.Acquire(L"zel-planted"), CInstanceLock::Result::Failed);
    EXPECT_EQ(lock.Wait(L"zel-planted"), CInstanceLock::Result::Failed);
    EXPECT_FALSE(lock.IsHeld());
    ::unlink(path.c_str());
}

TEST(InstanceLock, NamesBecomeOneSafeFileName) {
    struct Case {
        const wchar_t* name;
        const char* file;
    };
    const Case cases[] = {
        {L"Quillmark Demo_zel", "Quillmark%20Demo_zel.lock"},
        {L"../etc/passwd", "%2E.%2Fetc%2Fpasswd.lock"},
        {L"a/b\\c", "a%2Fb%5Cc.lock"},
        {L"\u00e9", "%C3%A9.lock"},
        {L"", ".lock"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CInstanceLock::LockFileName(c.name), c.file);
    }
}

TEST(InstanceLock, LongNamesStillGetTheirOwnLock) {
    // Each CJK character takes nine bytes escaped: 40 of them no longer fit in one file name.
    const std::wstring product(40, L'\u6f22');
    const std::wstring normal = product + L"_zel";
    const std::wstring fork = product + L"_zel_fork";
    const std::string normalFile = CInstanceLock::LockFileName(normal);
    EXPECT_LE(normalFile.size(), 255u);
    EXPECT_EQ(normalFile.rfind("%E6%BC%A2", 0), 0u);          // still starts with the name
    EXPECT_NE(normalFile, CInstanceLock::LockFileName(fork)); // the whole name counts, not only its start
    EXPECT_EQ(normalFile, CInstanceLock::LockFileName(normal));
    // A name that just fits keeps the plain form.
    const std::wstring fits(250, L'a');
    EXPECT_EQ(CInstanceLock::LockFileName(fits), std::string(250, 'a') + ".lock");
    EXPECT_NE(CInstanceLock::LockFileName(fits + L"a").find('~'), std::string::npos);

    CInstanceLock first;
    CInstanceLock second;
    CInstanceLock other;
    EXPECT_EQ(first.Acquire(normal), CInstanceLock::Result::Acquired);
    EXPECT_EQ(second.Acquire(normal), CInstanceLock::Result::AlreadyHeld);
    EXPECT_EQ(other.Acquire(fork), CInstanceLock::Result::Acquired);
}
