// The process snapshot and termination with a grace period, on real child processes.
#include "platform/process_list.h"

#include <gtest/gtest.h>

#include "platform/child_process.h"
#include "platform/process_identity.h"
#include "tests/support/sandbox.h"

namespace {

// The snapshot must contain the running test process with the same path GetExecutablePath gives
// and a nonempty command name.
TEST(ProcessList, SnapshotHoldsThisProcessWithItsExecutable) {
    bool found = false;
    for (const ProcessEntry& process : ListProcesses()) {
        if (process.pid == CurrentProcessId()) {
            found = true;
            EXPECT_EQ(process.exePath, GetExecutablePath());
            EXPECT_FALSE(process.commandName.empty());
        }
    }
    EXPECT_TRUE(found);
}

TEST(ProcessList, TerminationAsksFirstAndKillsAfterTheGracePeriod) {
    CSandbox sandbox;
    struct Case {
        const char* name;
        const char* script; // writes "ready" once its signal disposition is in place
        int exitCode;
    };
    // The exit codes follow the shell's 128 plus signal number. A child that obeys dies of SIGTERM
    // (15). A child that ignores it is killed with SIGKILL (9) once the 200 ms grace passes.
    const Case cases[] = {
        {"obeys SIGTERM", "echo ready > \"$0\"; exec sleep 30", 128 + 15},
        {"ignores SIGTERM", "trap '' TERM; echo ready > \"$0\"; exec sleep 30", 128 + 9},
    };
    for (const Case& c : cases) {
        // The ready path is passed after the script, so inside sh -c it is $0.
        const std::string ready = sandbox.Path(std::string(c.name) + ".ready");
        CChildProcess child;
        ASSERT_TRUE(child.Start({"/bin/sh", "-c", c.script, ready}));
        // Waiting for the file ensures the trap is in place before SIGTERM is sent. Otherwise the
        // "ignores" child could die of SIGTERM and exit with 143.
        ASSERT_TRUE(WaitForFileText(ready, "ready", 10000)) << c.name;
        EXPECT_TRUE(TerminateProcessGracefully(static_cast<std::uint32_t>(child.Pid()), 200)) << c.name;
        EXPECT_EQ(child.Wait(10000), c.exitCode) << c.name;
    }
}

// The process refuses to end itself. Pid 0 is refused too, since kill() with 0 would address the
// whole process group.
TEST(ProcessList, TerminationRefusesItselfAndNoProcess) {
    EXPECT_FALSE(TerminateProcessGracefully(CurrentProcessId(), 0));
    EXPECT_FALSE(TerminateProcessGracefully(0, 0));
}

} // namespace
