// The file creation probe: it works in a writable folder and never follows a
// symlink or truncates what is there.
#include "platform/file_probe.h"

#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>

#include "tests/support/sandbox.h"

namespace {

TEST(FileProbe, CreatesAndRemovesItsFile) {
    CSandbox sandbox;
    const std::string probe = sandbox.Path("zel.tmp");
    // In a writable folder the probe succeeds and leaves no file behind.
    EXPECT_TRUE(ProbeFileCreation(probe));
    EXPECT_FALSE(std::filesystem::exists(probe));

    // errno is cleared first so that ENOENT can only come from the failed probe.
    errno = 0;
    EXPECT_FALSE(ProbeFileCreation(sandbox.Path("missing/zel.tmp")));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(ProbeFileCreation(""));
}

TEST(FileProbe, LeavesASymlinkTargetAlone) {
    CSandbox sandbox;
    const std::string victim = sandbox.Path("victim.txt");
    WriteFileText(victim, "precious");
    std::filesystem::create_symlink(victim, sandbox.Path("zel.tmp"));
    // zel.tmp is a symlink to the victim, so the probe must fail instead of opening the target.
    EXPECT_FALSE(ProbeFileCreation(sandbox.Path("zel.tmp")));
    EXPECT_EQ(ReadFileText(victim), "precious");
}

TEST(FileProbe, DoesNotTruncateAnExistingFile) {
    CSandbox sandbox;
    const std::string victim = sandbox.Path("victim.txt");
    WriteFileText(victim, "precious");
    std::filesystem::create_hard_link(victim, sandbox.Path("zel.tmp"));
    // A hard link to the victim is the same file under a second name, so success here has to leave
    // its contents untouched.
    EXPECT_TRUE(ProbeFileCreation(sandbox.Path("zel.tmp")));
    EXPECT_EQ(ReadFileText(victim), "precious");
}

} // namespace
