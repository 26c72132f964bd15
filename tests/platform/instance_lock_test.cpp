// The single-instance lock within one process (each open is a separate holder)
// and its file names. The cross-process cases run in the zel process tests.
#include "platform/instance_lock.h"

#include <gtest/gtest.h>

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
