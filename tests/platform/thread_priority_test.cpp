// Thread priority: only the calling thread yields, by the steps asked, capped at 19.
#include "platform/thread_priority.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

// getpriority with PRIO_PROCESS and a kernel thread id reads that one thread's nice value, not the
// whole process's.
int NiceOf(pid_t tid) {
    return ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
}

pid_t CurrentTid() {
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

TEST(ThreadPriority, OnlyTheCallingThreadTakesTheStepsUpToTheLimit) {
    const int mainBefore = NiceOf(CurrentTid());
    struct Case {
        int steps;
        int expectedRise; // from the thread's starting nice value
    };
    // Forty steps overshoot the nice range, so the worker, which starts at the main thread's
    // value, can rise only to the ceiling of 19.
    const Case cases[] = {{0, 0}, {3, 3}, {40, 19 - mainBefore}};
    for (const Case& c : cases) {
        int before = 0;
        int after = 0;
        bool ok = false;
        // A new thread per case starts again from the creator's nice value, so the cases do not
        // add up.
        std::thread worker([&] {
            before = NiceOf(CurrentTid());
            ok = LowerCurrentThreadPriority(c.steps);
            after = NiceOf(CurrentTid());
        });
        worker.join();
        EXPECT_TRUE(ok) << c.steps;
        EXPECT_EQ(after - before, c.expectedRise) << c.steps;
        EXPECT_EQ(NiceOf(CurrentTid()), mainBefore) << "the caller's other threads keep theirs";
    }
}

} // namespace
