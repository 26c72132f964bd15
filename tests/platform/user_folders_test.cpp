// The desktop user's data and desktop folders in a sandbox, with and without user-dirs.dirs.
#include "platform/user_folders.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/foreign_home.h"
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
        std::string file; // empty: no user-dirs.dirs
        std::string desktop;
    };
    const Case cases[] = {
        {"", sandbox.Path("home/Desktop/")},
        {"XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n",
         sandbox.Path("home/Schreibtisch/")},
        {"# comment\n  XDG_DESKTOP_DIR=\"" + sandbox.Path("home/Abs") + "\"\n", sandbox.Path("home/Abs/")},
        // Outside the home: never a place for root to write.
        {"XDG_DESKTOP_DIR=\"/etc/xdg/autostart\"\n", sandbox.Path("home/Desktop/")},
        {"XDG_DESKTOP_DIR=\"$HOME/../../etc\"\n", sandbox.Path("home/Desktop/")},
        {"XDG_DESKTOP_DIR=\"" + sandbox.Path("homework") + "\"\n", sandbox.Path("home/Desktop/")},
        {"XDG_DESKTOP_DIR=\"$HOME/One\"\nXDG_DESKTOP_DIR=\"$HOME/Two\"\n", sandbox.Path("home/Two/")},
        {"XDG_DESKTOP_DIR=\"$HOME\"\n", sandbox.Path("home/")},
        {"XDG_DESKTOP_DIR=$HOME/Unquoted\n", sandbox.Path("home/Desktop/")},
        {"XDG_DESKTOP_DIR=\"relative/desk\"\n", sandbox.Path("home/Desktop/")},
        {"XDG_DESKTOP_DIR=\"$HOMEWORK/x\"\n", sandbox.Path("home/Desktop/")},
    };
    for (const Case& c : cases) {
        std::remove(dirs.c_str());
        if (!c.file.empty()) {
            WriteFileText(dirs, c.file);
        }
        EXPECT_EQ(GetDesktopUserDesktopFolder(), c.desktop) << c.file;
    }
}

// user-dirs.dirs is the user's file: a link to another file or a FIFO must not
// decide the desktop nor block root, and a config folder that is a link is not read.
TEST(UserFolders, DesktopIgnoresHostileUserDirs) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a home of another user needs root";
    }
    CForeignHome home;
    const std::string elsewhere = home.Outside("elsewhere/user-dirs.dirs");
    WriteFileText(elsewhere, "XDG_DESKTOP_DIR=\"$HOME/FromLink\"\n");
    const std::string fallback = home.Home("Desktop/");
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::string desktop;
    };
    const Case cases[] = {
        {"own file", [&] { home.MakeFile(".config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Own\"\n"); },
         home.Home("Own/")},
        {"file link", [&] { home.MakeLink(".config/user-dirs.dirs", elsewhere); }, fallback},
        {"fifo", [&] { home.MakeFolder(".config"); ::mkfifo(home.Home(".config/user-dirs.dirs").c_str(), 0644); },
         fallback},
        {"config link", [&] { home.MakeLink(".config", home.Outside("elsewhere")); }, fallback},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(home.Home(".config"));
        c.prepare();
        EXPECT_EQ(GetDesktopUserDesktopFolder(), c.desktop) << c.name;
    }
}

} // namespace
