// The one launcher: what a child inherits (descriptors, environment, identity),
// running from a held descriptor, through PATH, quietly, and killed after a time limit.
#include "platform/child_process.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/process_identity.h"
#include "tests/support/sandbox.h"
#include "tests/support/scoped_env.h"

namespace {

// Writes a /bin/sh script with the given body into the sandbox and sets mode 0755 before returning
// its path; without the execute bits a launch fails with EACCES, as the plain.sh rows below show.
std::string MakeScript(const CSandbox& sandbox, const std::string& name, const std::string& body) {
    const std::string path = sandbox.Path(name);
    WriteFileText(path, "#!/bin/sh\n" + body + "\n");
    std::filesystem::permissions(path, std::filesystem::perms(0755));
    return path;
}

TEST(ChildProcess, HeldScriptReadsItselfThroughTheDescriptor) {
    CSandbox sandbox;
    const std::string out = sandbox.Path("zero.txt");
    // The script records its own $0 in the file named by $1 and exits 7, so one run shows both the
    // name it was started under and that its status came back.
    const std::string script = MakeScript(sandbox, "held.sh", "echo \"$0\" > \"$1\"; exit 7");
    // With the hold flag set, the test expects $0 to start with /dev/fd/, so the shell read the
    // script through a descriptor path and not through its file name.
    const ProgramResult held = RunProgram({script, out}, true);
    EXPECT_TRUE(held.started);
    EXPECT_EQ(held.exitCode, 7);
    // rfind(prefix, 0) can only match at position 0, which makes this a starts-with test.
    EXPECT_EQ(ReadFileText(out).rfind("/dev/fd/", 0), 0u) << ReadFileText(out);

    // Without the hold flag the same script is run by name, so $0 is the script path itself,
    // followed by echo's newline.
    const ProgramResult byPath = RunProgram({script, out}, false);
    EXPECT_EQ(byPath.exitCode, 7);
    EXPECT_EQ(ReadFileText(out), script + "\n");
}

TEST(ChildProcess, HeldBinaryDoesNotInheritTheDescriptor) {
    CSandbox sandbox;
    // Only scripts need the descriptor; a program must not find its own file open.
    const std::string out = sandbox.Path("fds.txt");
    // With -c, the first argument after the script text becomes $0, so the listing goes to out;
    // the loop writes the target of each of the shell's open descriptors, and exit 6 shows the run
    // finished.
    const ProgramResult run =
        RunProgram({"/bin/sh", "-c", "for f in /proc/$$/fd/*; do readlink \"$f\"; done > \"$0\"; exit 6", out}, true);
    EXPECT_EQ(run.exitCode, 6);
    const std::string fds = ReadFileText(out);
    // A non-empty listing proves the loop ran; otherwise the absence check below would pass on an
    // empty file.
    EXPECT_FALSE(fds.empty());
    // canonical resolves /bin/sh through any symlinks to the real file, which is the name readlink
    // shows for a descriptor that holds the program open.
    EXPECT_EQ(fds.find(std::filesystem::canonical("/bin/sh").string()), std::string::npos) << fds;
}

TEST(ChildProcess, FailuresToStart) {
    CSandbox sandbox;
    const std::string plain = sandbox.Path("plain.sh");
    WriteFileText(plain, "#!/bin/sh\nexit 0\n"); // not executable
    ::mkfifo(sandbox.Path("fifo").c_str(), 0600);
    struct Case {
        std::vector<std::string> argv;
        bool hold;
        int error;
    };
    // Each row is argv, hold flag and expected errno; folders and fifos are only tried with the
    // hold flag, a bare name is only tried with the PATH lookup, and an empty argv fails with
    // ENOENT.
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
        // An empty argv has no argv[0], so the failure message falls back to "(none)".
        const std::string what = c.argv.empty() ? "(none)" : c.argv[0];
        EXPECT_FALSE(result.started) << what;
        EXPECT_EQ(result.error, c.error) << what;
        // A program that never started reports -1 as its exit code, distinct from any real status.
        EXPECT_EQ(result.exitCode, -1) << what;
    }
}

TEST(ChildProcess, BareNamesAreFoundInPath) {
    // A bare "sh" must be found through PATH by both RunProgram without the hold flag and
    // RunProgramQuietly; 10000 is a time limit far longer than the run needs.
    EXPECT_EQ(RunProgram({"sh", "-c", "exit 5"}, false).exitCode, 5);
    EXPECT_EQ(RunProgramQuietly({"sh", "-c", "exit 4"}, 10000).exitCode, 4);
}

TEST(ChildProcess, QuietRunHasItsStreamsOnDevNull) {
    // The shell checks that descriptors 0, 1 and 2 all point at /dev/null and exits 1 otherwise;
    // the echo then writes to /dev/null and cannot disturb the test's output.
    const ProgramResult run = RunProgramQuietly(
        {"/bin/sh", "-c",
         "for n in 0 1 2; do test \"$(readlink /proc/$$/fd/$n)\" = /dev/null || exit 1; done; echo noise; exit 0"},
        10000);
    EXPECT_TRUE(run.started);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0);
}

TEST(ChildProcess, QuietRunIsKilledAfterItsTimeLimit) {
    // exec replaces the shell with sleep, so the reported pid is the sleeping process itself; a
    // 200 limit ends the run long before the 30-second sleep would.
    const ProgramResult run = RunProgramQuietly({"/bin/sh", "-c", "exec sleep 30"}, 200);
    EXPECT_TRUE(run.started);
    EXPECT_TRUE(run.timedOut);
    // A killed run reports -1 and not a signal status, with timedOut telling the two apart.
    EXPECT_EQ(run.exitCode, -1);
    EXPECT_FALSE(IsProcessAlive(static_cast<std::uint32_t>(run.pid))); // killed and reaped
}

// A descriptor this process opened without close-on-exec (as libraries do) never
// reaches a child; the standard streams do.
TEST(ChildProcess, ChildrenInheritNoDescriptorButTheStandardStreams) {
    CSandbox sandbox;
    const std::string leaked = sandbox.Path("leaked.txt");
    WriteFileText(leaked, "secret");
    // This descriptor is the one that must not reach either child below.
    const int fd = ::open(leaked.c_str(), O_RDONLY); // no O_CLOEXEC on purpose
    // Descriptors 0 to 2 are the standard streams, which children are expected to inherit, so the
    // leaked one must be at 3 or above to test anything.
    ASSERT_GE(fd, 3);
    const std::string out = sandbox.Path("fds.txt");
    const std::string list = "for f in /proc/$$/fd/*; do readlink \"$f\"; done > \"$0\"; exit 0";
    // The same listing script is run twice, first through CChildProcess::Start and then through
    // RunProgram, so both launch paths are checked.
    CChildProcess child;
    ASSERT_TRUE(child.Start({"/bin/sh", "-c", list, out}));
    EXPECT_EQ(child.Wait(10000), 0);
    // The second listing goes to out + "2" so the first one is not overwritten.
    const ProgramResult run = RunProgram({"sh", "-c", list, out + "2"}, false);
    EXPECT_EQ(run.exitCode, 0);
    ::close(fd);
    // Both listings must be non-empty, otherwise a missing "leaked.txt" would prove nothing.
    for (const std::string& listing : {ReadFileText(out), ReadFileText(out + "2")}) {
        EXPECT_FALSE(listing.empty());
        EXPECT_EQ(listing.find("leaked.txt"), std::string::npos) << listing;
    }
}

// A child sees only the variables it is given, not this process's environment.
TEST(ChildProcess, ChildrenGetAnExplicitEnvironment) {
    CSandbox sandbox;
    // Passing nullptr makes sure the variable is not set while the test runs.
    CScopedEnv secret("ZEL_TEST_PARENT_ONLY_NOT", nullptr);
    CScopedEnv inherited("LD_PRELOAD_LIKE_SECRET", "root-only");
    // The parent's PATH starts with a folder that the child must not see; the expectations below
    // require the child's PATH to be a fixed standard list instead.
    CScopedEnv path("PATH", "/tmp/evil:/usr/bin:/bin");
    CScopedEnv lang("LANG", "de_DE.UTF-8");
    const std::string out = sandbox.Path("env.txt");
    CChildProcess child;
    ChildOptions options;
    // The child's environment is built from explicit overrides, here one extra variable; per the
    // checks below, LANG is carried over from this process while PATH is replaced.
    options.env = ChildEnvironment({{"EXTRA", "given"}});
    // searchPath lets the bare name "sh" in argv be looked up.
    options.searchPath = true;
    ASSERT_TRUE(child.Launch({"sh", "-c", "env > \"$0\"", out}, options));
    EXPECT_EQ(child.Wait(10000), 0);
    const std::string env = ReadFileText(out);
    EXPECT_NE(env.find("EXTRA=given\n"), std::string::npos) << env;
    EXPECT_NE(env.find("PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin\n"), std::string::npos)
        << env;
    EXPECT_NE(env.find("LANG=de_DE.UTF-8\n"), std::string::npos) << env;
    EXPECT_EQ(env.find("LD_PRELOAD_LIKE_SECRET"), std::string::npos) << env;
    EXPECT_EQ(env.find("/tmp/evil"), std::string::npos) << env;
    // An empty override removes a variable.
    EXPECT_EQ(ChildEnvironment({{"LANG", ""}}).count("LANG"), 0u);
}

// A child run as another user has that user's uid, gid and groups, and no way back.
TEST(ChildProcess, RunsAsAnotherUser) {
    // Switching uid and gid requires root, so the test is skipped for anyone else.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "changing users needs root";
    }
    CSandbox sandbox;
    // 0777 lets uid 65534 create id.txt inside the sandbox root.
    std::filesystem::permissions(sandbox.Root(), std::filesystem::perms(0777));
    const std::string out = sandbox.Path("id.txt");
    ChildOptions options;
    // The environment is built with no overrides for the same uid the child is switched to.
    options.env = ChildEnvironment({}, 65534);
    options.uid = 65534;
    options.gid = 65534;
    CChildProcess child;
    ASSERT_TRUE(child.Launch({"/bin/sh", "-c", "id -u > \"$0\"; id -g >> \"$0\"; id -G >> \"$0\"", out},
                             options));
    EXPECT_EQ(child.Wait(10000), 0);
    // id -G printing only 65534 shows that the supplementary groups of this root process were
    // replaced as well.
    EXPECT_EQ(ReadFileText(out), "65534\n65534\n65534\n");
}

// The installer runs a verified package from the descriptor it verified: what runs
// is that file even when its name now holds something else.
TEST(ChildProcess, ExecPathRunsUnderTheGivenName) {
    CSandbox sandbox;
    const std::string out = sandbox.Path("cmdline.txt");
    CChildProcess child;
    ChildOptions options;
    options.env = ChildEnvironment();
    // execPath names the file actually executed, here /bin/sh, while argv[0] stays /opt/zel/zel;
    // that path never has to exist.
    options.execPath = "/bin/sh";
    // /proc/$$/cmdline separates arguments with NUL bytes, and tr turns them into newlines, so the
    // first line is argv[0] as the child received it.
    ASSERT_TRUE(child.Launch({"/opt/zel/zel", "-c", "tr '\\0' '\\n' < /proc/$$/cmdline > \"$0\"", out}, options));
    EXPECT_EQ(child.Wait(20000), 0);
    // "/opt/zel/zel" is 12 characters, plus the newline makes 13, so the prefix is exactly the
    // first argument.
    EXPECT_EQ(ReadFileText(out).substr(0, 13), "/opt/zel/zel\n");
    // The running program's own file, whatever its name.
    EXPECT_EQ(::access(GetRunningProgramExecPath().c_str(), X_OK), 0);
    // The path must be executable and must resolve to the same file as GetExecutablePath.
    EXPECT_EQ(std::filesystem::canonical(GetRunningProgramExecPath()).string(), GetExecutablePath());
}

TEST(ChildProcess, RunsTheOpenedFileNotTheName) {
    CSandbox sandbox;
    const std::string out = sandbox.Path("which.txt");
    const std::string script = MakeScript(sandbox, "pkg.sh", "echo verified > \"$1\"; exit 3");
    // The descriptor is held open before the name is replaced; O_CLOEXEC keeps it from leaking
    // into the child.
    const int fd = ::open(script.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The script is removed and a new file with the same name is written that echoes "swapped" and
    // exits 4, so the name now leads to different content.
    std::filesystem::remove(script);
    MakeScript(sandbox, "pkg.sh", "echo swapped > \"$1\"; exit 4");
    // The test expects exit 3 and "verified", the content behind the descriptor, and not the
    // swapped file's 4.
    const ProgramResult run = RunOpenedProgram(fd, {script, out});
    ::close(fd);
    EXPECT_TRUE(run.started);
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(ReadFileText(out), "verified\n");
    // An invalid descriptor of -1 never starts anything.
    EXPECT_FALSE(RunOpenedProgram(-1, {script}).started);
}

} // namespace
