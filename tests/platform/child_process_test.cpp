// Running programs to their end: from a held descriptor, through PATH, quietly,
// and killed after a time limit.
#include "platform/child_process.h"

#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/process_identity.h"
#include "tests/support/sandbox.h"

namespace {

std::string MakeScript(const CSandbox& sandbox, const std::string& name, const std::string& body) {
    const std::string path = sandbox.Path(name);
    WriteFileText(path, "#!/bin/sh\n" + body + "\n");
    std::filesystem::permissions(path, std::filesystem::perms(0755));
    return path;
}

TEST(ProgramRunner, HeldScriptReadsItselfThroughTheDescriptor) {
    CSandbox sandbox;
    const std::string out = sandbox.Path("zero.txt");
    const std::string script = MakeScript(sandbox, "held.sh", "echo \"$0\" > \"$1\"; exit 7");
    const ProgramResult held = RunProgram({script, out}, true);
    EXPECT_TRUE(held.started);
    EXPECT_EQ(held.exitCode, 7);
    EXPECT_EQ(ReadFileText(out).rfind("/dev/fd/", 0), 0u) << ReadFileText(out);

    const ProgramResult byPath = RunProgram({script, out}, false);
    EXPECT_EQ(byPath.exitCode, 7);
    EXPECT_EQ(ReadFileText(out), script + "\n");
}

TEST(ProgramRunner, HeldBinaryDoesNotInheritTheDescriptor) {
    CSandbox sandbox;
    // Only scripts need the descriptor; a program must not find its own file open.
    const std::string out = sandbox.Path("fds.txt");
    const ProgramResult run =
        RunProgram({"/bin/sh", "-c", "for f in /proc/$$/fd/*; do readlink \"$f\"; done > \"$0\"; exit 6", out}, true);
    EXPECT_EQ(run.exitCode, 6);
    const std::string fds = ReadFileText(out);
    EXPECT_FALSE(fds.empty());
    EXPECT_EQ(fds.find(std::filesystem::canonical("/bin/sh").string()), std::string::npos) << fds;
}

TEST(ProgramRunner, FailuresToStart) {
    CSandbox sandbox;
    const std::string plain = sandbox.Path("plain.sh");
    WriteFileText(plain, "#!/bin/sh\nexit 0\n"); // not executable
    ::mkfifo(sandbox.Path("fifo").c_str(), 0600);
    struct Case {
        std::vector<std::string> argv;
        bool hold;
        int error;
    };
    const Case cases[] = {
        {{sandbox.Path("missing.sh")}, true, ENOENT},
        {{sandbox.Path("missing.sh")}, false, ENOENT},
        {{plain}, true, EACCES},
        {{plain}, false, EACCES},
        {{sandbox.Root()}, true, EACCES},         // a folder
        {{sandbox.Path("fifo")}, true, EACCES},   // opened without blocking, refused
        {{"zel-no-such-program"}, false, ENOENT}, // looked up in PATH
        {{}, false, ENOENT},
    };
    for (const Case& c : cases) {
        const ProgramResult result = RunProgram(c.argv, c.hold);
        const std::string what = c.argv.empty() ? "(none)" : c.argv[0];
        EXPECT_FALSE(result.started) << what;
        EXPECT_EQ(result.error, c.error) << what;
        EXPECT_EQ(result.exitCode, -1) << what;
    }
}

TEST(ProgramRunner, BareNamesAreFoundInPath) {
    EXPECT_EQ(RunProgram({"sh", "-c", "exit 5"}, false).exitCode, 5);
    EXPECT_EQ(RunProgramQuietly({"sh", "-c", "exit 4"}, 10000).exitCode, 4);
}

TEST(ProgramRunner, QuietRunHasItsStreamsOnDevNull) {
    const ProgramResult run = RunProgramQuietly(
        {"/bin/sh", "-c",
         "for n in 0 1 2; do test \"$(readlink /proc/$$/fd/$n)\" = /dev/null || exit 1; done; echo noise; exit 0"},
        10000);
    EXPECT_TRUE(run.started);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0);
}

TEST(ProgramRunner, QuietRunIsKilledAfterItsTimeLimit) {
    const ProgramResult run = RunProgramQuietly({"/bin/sh", "-c", "exec sleep 30"}, 200);
    EXPECT_TRUE(run.started);
    EXPECT_TRUE(run.timedOut);
    EXPECT_EQ(run.exitCode, -1);
    EXPECT_FALSE(IsProcessAlive(static_cast<std::uint32_t>(run.pid))); // killed and reaped
}

} // namespace
