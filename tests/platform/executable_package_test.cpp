// The held installer: what Open refuses to run as root, and that what runs is the
// file that was opened and read, whatever replaced its path afterwards.
#include "platform/executable_package.h"

#include <cerrno>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/sandbox.h"

namespace {

// Writes the body after a shell line and then sets the mode with chmod, so the bits are exactly
// the ones given, e.g. 0600 has no execute bit at all; it returns the path so that calls can be
// nested.
std::string MakeScript(const std::string& path, const std::string& body, unsigned mode = 0644) {
    WriteFileText(path, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), mode);
    return path;
}

// Keeps only the permission, setuid, setgid and sticky bits, so 0755 compares without the file
// type; a failed stat gives 0, which no expected mode equals.
unsigned ModeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(ExecutablePackage, RunsTheOpenedBytesAfterThePathWasReplaced) {
    CSandbox sandbox;
    const std::string out = sandbox.Path("ran.txt");
    const std::string path =
        MakeScript(sandbox.Path("pkg/setup.run"), "echo original \"$@\" > \"" + out + "\"\nexit 3");
    CExecutablePackage package;
    int error = 0;
    // Open reports its failure as an errno value through error, which is printed if the assertion
    // fails.
    ASSERT_TRUE(package.Open(path, error)) << error;
    std::string bytes;
    // ReadAll hands the contents over in pieces through the callback, which are joined here; while
    // the path still names the same file they must equal what is on disk.
    ASSERT_TRUE(package.ReadAll(
        [&](const void* data, std::size_t size) { bytes.append(static_cast<const char*>(data), size); }, error));
    EXPECT_EQ(bytes, ReadFileText(path));

    // Someone swaps the package after its check: a new file renamed over the path.
    const std::string swapped = MakeScript(sandbox.Path("pkg/other"), "echo swapped > \"" + out + "\"\nexit 9", 0755);
    // The rename swaps the directory entry only, so the file that was opened keeps its original
    // bytes while the path now names the script that exits with 9.
    std::filesystem::rename(swapped, path);

    // The path is passed as the first argument and the script echoes only the rest, so "a b" must
    // arrive as one argument; exit code 3 rather than 9 shows which script ran.
    const ProgramResult result = package.Run({path, "a b", "-c"});
    EXPECT_TRUE(result.started);
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(ReadFileText(out), "original a b -c\n");
}

TEST(ExecutablePackage, RunMakesTheHeldFileExecutable) {
    CSandbox sandbox;
    // Mode 0600 has no execute bit, so the run can only work if Run adds one.
    const std::string path = MakeScript(sandbox.Path("pkg/setup.run"), "exit 0", 0600);
    CExecutablePackage package;
    int error = 0;
    ASSERT_TRUE(package.Open(path, error));
    EXPECT_EQ(package.Size(), static_cast<std::int64_t>(ReadFileText(path).size()));
    EXPECT_EQ(package.Run({path}).exitCode, 0);
    // The path was not replaced here, so its mode is the mode of the held file after Run.
    EXPECT_EQ(ModeOf(path), 0755u);
}

TEST(ExecutablePackage, RefusesWhatRootMustNotRun) {
    CSandbox sandbox;
    const std::string marker = sandbox.Path("ran.txt");
    const std::string body = "touch \"" + marker + "\"";
    struct Case {
        const char* name;
        // Each case builds its own folder, so one case's owner or mode change cannot affect
        // another.
        std::function<std::string()> make; // returns the path to open
        int error;
    };
    const std::vector<Case> cases = {
        {"missing", [&] { return sandbox.Path("none/setup.run"); }, ENOENT},
        {"symbolic link",
         [&] {
             const std::string target = MakeScript(sandbox.Path("link/target"), body);
             std::filesystem::create_symlink(target, sandbox.Path("link/setup.run"));
             return sandbox.Path("link/setup.run");
         },
         ELOOP},
        {"group writable", [&] { return MakeScript(sandbox.Path("gw/setup.run"), body, 0664); }, EPERM},
        {"writable by others", [&] { return MakeScript(sandbox.Path("ow/setup.run"), body, 0646); }, EPERM},
        {"another user's file",
         [&] {
             const std::string path = MakeScript(sandbox.Path("foreign/setup.run"), body);
             // Changing a file's owner needs root, which is why the cases run only after the root
             // check.
             EXPECT_EQ(::chown(path.c_str(), 65534, 65534), 0);
             return path;
         },
         EPERM},
        {"folder writable by others",
         [&] {
             const std::string path = MakeScript(sandbox.Path("open/setup.run"), body);
             ::chmod(sandbox.Path("open").c_str(), 0777);
             return path;
         },
         EPERM},
        {"folder of another user",
         [&] {
             const std::string path = MakeScript(sandbox.Path("theirs/setup.run"), body);
             EXPECT_EQ(::chown(sandbox.Path("theirs").c_str(), 65534, 65534), 0);
             return path;
         },
         EPERM},
        {"hard link to another file",
         [&] {
             const std::string other = MakeScript(sandbox.Path("hard/other"), body);
             // The script now has two names, that is a link count of 2, which Open refuses.
             std::filesystem::create_hard_link(other, sandbox.Path("hard/setup.run"));
             return sandbox.Path("hard/setup.run");
         },
         EPERM},
        {"not a regular file",
         [&] {
             std::filesystem::create_directories(sandbox.Path("fifo"));
             ::mkfifo(sandbox.Path("fifo/setup.run").c_str(), 0600);
             return sandbox.Path("fifo/setup.run");
         },
         EACCES},
    };
    // The cases are only built above; their lambdas capture by reference and run in the loop, so
    // nothing is created before this skip.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "ownership cases need root";
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.make();
        CExecutablePackage package;
        int error = 0;
        EXPECT_FALSE(package.Open(path, error));
        EXPECT_EQ(error, c.error);
        EXPECT_FALSE(package.IsOpen());
        // After a refused Open, Run must start nothing.
        EXPECT_FALSE(package.Run({path}).started);
    }
    // The marker is checked once after every case, so none of the scripts may have run.
    EXPECT_FALSE(std::filesystem::exists(marker));
}

} // namespace
