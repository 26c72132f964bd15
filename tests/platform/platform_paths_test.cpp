// System locations inside the sandbox, and the private-folder rule that keeps a
// root process from writing into folders someone else controls.
#include "platform/platform_paths.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/sandbox.h"

namespace {

unsigned ModeOf(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

TEST(PlatformPaths, LocationsLiveInTheSandbox) {
    CSandbox sandbox;
    EXPECT_EQ(CPlatformPaths::SandboxRoot(), sandbox.Root());
    EXPECT_EQ(CPlatformPaths::SystemPath("/var/lib/zel/hklm.db"), sandbox.Root() + "/var/lib/zel/hklm.db");
    const std::string temp = CPlatformPaths::TempFolder();
    EXPECT_EQ(temp, sandbox.Root() + "/tmp/zel-" + std::to_string(::geteuid()) + "/");
    EXPECT_EQ(ModeOf(temp), 0700u);
    EXPECT_EQ(CPlatformPaths::RuntimeFolder().rfind(sandbox.Root(), 0), 0u);
}

TEST(PlatformPaths, RefusesTemporaryFoldersThatAreNotPrivate) {
    CSandbox sandbox;
    const std::string base = sandbox.Path("tmp");
    std::filesystem::create_directories(base);
    const std::string own = base + "/zel-" + std::to_string(::geteuid());

    // A symlink planted where the folder should be.
    std::filesystem::create_directories(sandbox.Path("elsewhere"));
    std::filesystem::create_symlink(sandbox.Path("elsewhere"), own);
    EXPECT_EQ(CPlatformPaths::TempFolder(), "");
    std::filesystem::remove(own);

    // A plain file in its place.
    WriteFileText(own, "x");
    EXPECT_EQ(CPlatformPaths::TempFolder(), "");
    std::filesystem::remove(own);

    // A folder with loose permissions is tightened.
    std::filesystem::create_directories(own);
    ::chmod(own.c_str(), 0777);
    EXPECT_EQ(CPlatformPaths::TempFolder(), own + "/");
    EXPECT_EQ(ModeOf(own), 0700u);

    // A folder owned by someone else (needs root to set up).
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(own.c_str(), 65534, 65534), 0);
        EXPECT_EQ(CPlatformPaths::TempFolder(), "");
    }
}

} // namespace
