// The desktop user's data and desktop folders in a sandbox, with and without user-dirs.dirs.
#include "platform/user_folders.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/sandbox.h"

namespace {

TEST(UserFolders, DataHomeIsUnderTheSandboxHome) {
    CSandbox sandbox;
    EXPECT_EQ(GetDesktopUserDataHome(), sandbox.Path("home/.local/share/"));
}

TEST(UserFolders, DesktopFolderFromUserDirs) {
    CSandbox sandbox;
    const std::string dirs = sandbox.Path("home/.config/user-dirs.dirs");
    struct Case {
        const char* file; // null: no user-dirs.dirs
        std::string desktop;
    };
    const Case cases[] = {
        {nullptr, sandbox.Path("home/Desktop/")},
        {"XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n",
         sandbox.Path("home/Schreibtisch/")},
        {"# comment\n  XDG_DESKTOP_DIR=\"/srv/desk\"\n", "/srv/desk/"},
        {"XDG_DESKTOP_DIR=\"$HOME/One\"\nXDG_DESKTOP_DIR=\"$HOME/Two\"\n", sandbox.Path("home/Two/")},
        {"XDG_DESKTOP_DIR=\"$HOME\"\n", sandbox.Path("home/")},
        {"XDG_DESKTOP_DIR=$HOME/Unquoted\n", sandbox.Path("home/Desktop/")},
        {"XDG_DESKTOP_DIR=\"relative/desk\"\n", sandbox.Path("home/Desktop/")},
        {"XDG_DESKTOP_DIR=\"$HOMEWORK/x\"\n", sandbox.Path("home/Desktop/")},
    };
    for (const Case& c : cases) {
        std::remove(dirs.c_str());
        if (c.file) {
            WriteFileText(dirs, c.file);
        }
        EXPECT_EQ(GetDesktopUserDesktopFolder(), c.desktop) << (c.file ? c.file : "(none)");
    }
}

std::uint32_t OwnerOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_uid : 0xFFFFFFFFu;
}

TEST(UserFolders, HandOverGivesTheFileNotItsLinkTarget) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "changing owners needs root";
    }
    CSandbox sandbox;
    const char* previous = std::getenv("SUDO_UID");
    const std::string saved = previous ? previous : "";
    ::setenv("SUDO_UID", "12345", 1);
    const std::string file = sandbox.Path("home/Desktop/a.desktop");
    const std::string victim = sandbox.Path("victim");
    WriteFileText(file, "x");
    WriteFileText(victim, "y");
    std::filesystem::create_symlink(victim, sandbox.Path("home/Desktop/link.desktop"));
    EXPECT_TRUE(HandFileToDesktopUser(file));
    EXPECT_TRUE(HandFileToDesktopUser(sandbox.Path("home/Desktop/link.desktop")));
    previous ? ::setenv("SUDO_UID", saved.c_str(), 1) : ::unsetenv("SUDO_UID");
    EXPECT_EQ(OwnerOf(file), 12345u);
    EXPECT_EQ(OwnerOf(sandbox.Path("home/Desktop/link.desktop")), 12345u);
    EXPECT_EQ(OwnerOf(victim), 0u);
}

} // namespace
