// The desktop launcher: where it goes, what it holds, its quoting, and its removal.
#include "common/desktop_shortcut.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

#include "common/folder_probes.h"
#include "platform/text_convert.h"
#include "tests/support/foreign_home.h"
#include "tests/support/sandbox.h"

namespace {

TEST(DesktopShortcut, WritesALauncherOnTheDesktop) {
    CSandbox sandbox;
    std::filesystem::create_directories(sandbox.Path("home/Desktop"));
    const std::string folder = sandbox.Path("opt/Quillmark");
    // The folder is passed with a trailing '/', yet the launcher's Path line has none, and Exec
    // joins folder and name with a single '/'.
    ASSERT_TRUE(CreateDesktopShortcut(L"zel-setup", Utf8ToWide(folder + "/")));
    const std::string path = sandbox.Path("home/Desktop/zel-setup.desktop");
    const std::string expected = std::string("[Desktop Entry]\n") + "Type=Application\n" + "Name=zel-setup\n" +
                                 "Exec=pkexec \"" + folder + "/zel-setup\"\n" + "Path=" + folder + "\n" +
                                 "Terminal=false\n";
    EXPECT_EQ(ReadFileText(path), expected);
    const auto perms = std::filesystem::status(path).permissions();
    // The launcher must carry the owner's execute bit.
    EXPECT_NE(perms & std::filesystem::perms::owner_exec, std::filesystem::perms::none);
}

TEST(DesktopShortcut, FollowsTheUserDirsDesktop) {
    CSandbox sandbox;
    // XDG_DESKTOP_DIR from user-dirs.dirs is honoured, with $HOME standing for the sandbox home.
    WriteFileText(sandbox.Path("home/.config/user-dirs.dirs"), "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
    std::filesystem::create_directories(sandbox.Path("home/Schreibtisch"));
    ASSERT_TRUE(CreateDesktopShortcut(L"zel-setup", L"/opt/Q"));
    EXPECT_TRUE(std::filesystem::exists(sandbox.Path("home/Schreibtisch/zel-setup.desktop")));
}

TEST(DesktopShortcut, RefusesWhatItCannotWrite) {
    CSandbox sandbox;
    EXPECT_FALSE(CreateDesktopShortcut(L"zel-setup", L"/opt/Q")); // no desktop folder
    std::filesystem::create_directories(sandbox.Path("home/Desktop"));
    // An empty name, a name with a path part, or a newline in name or folder is refused; a newline
    // in the entry would start a new key line, as the Exec=evil case shows.
    EXPECT_FALSE(CreateDesktopShortcut(L"", L"/opt/Q"));
    EXPECT_FALSE(CreateDesktopShortcut(L"../escape", L"/opt/Q"));
    EXPECT_FALSE(CreateDesktopShortcut(L"two\nlines", L"/opt/Q"));
    EXPECT_FALSE(CreateDesktopShortcut(L"zel-setup", L"/opt/Q\nExec=evil"));
    // Refused calls leave no file behind on the desktop.
    EXPECT_TRUE(std::filesystem::is_empty(sandbox.Path("home/Desktop")));
}

// Root writes the launcher only into the user's own desktop folder, as the user's
// file: a desktop that is a link, lies outside the home or is a link at the
// launcher's name never makes root write elsewhere.
TEST(DesktopShortcut, NeverWritesWhereTheUserPoints) {
    // Making a home owned by another user needs an effective user id of 0, so the test is skipped
    // otherwise.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a home of another user needs root";
    }
    CForeignHome home;
    // The victim folder lies outside the foreign home and holds a file that must survive every
    // case.
    const std::string victim = home.Outside("etc/xdg/autostart");
    std::filesystem::create_directories(victim);
    WriteFileText(victim + "/other.desktop", "root's");
    struct Case {
        const char* name;
        std::function<void()> prepare;
        bool written; // into home/Desktop
    };
    const Case cases[] = {
        {"desktop is a link", [&] { home.MakeLink("Desktop", victim); }, false},
        {"user-dirs points outside",
         [&] {
             // A desktop setting that leads outside the home is not followed; the launcher is
             // expected in home/Desktop instead.
             home.MakeFile(".config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"" + victim + "\"\n");
             home.MakeFolder("Desktop");
         },
         true},
        {"user-dirs climbs out",
         [&] {
             // $HOME/.. climbs out of the home, so this is expected to end like the case above.
             home.MakeFile(".config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/../etc/xdg/autostart\"\n");
             home.MakeFolder("Desktop");
         },
         true},
        {"user-dirs names a link",
         [&] {
             home.MakeFile(".config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Desk\"\n");
             // Desk is a link to the victim and no Desktop folder exists, so nothing is written.
             home.MakeLink("Desk", victim);
         },
         false},
        {"launcher name is a link",
         [&] { home.MakeLink("Desktop/zel-setup.desktop", victim + "/other.desktop"); }, true},
        {"desktop of another user",
         [&] { std::filesystem::create_directories(home.Home("Desktop")); ::chown(home.Home("Desktop").c_str(), 0, 0); },
         false},
    };
    for (const Case& c : cases) {
        // Each case starts from a home without the folders that earlier cases made.
        for (const char* name : {"Desktop", "Desk", ".config"}) {
            std::filesystem::remove_all(home.Home(name));
        }
        c.prepare();
        EXPECT_EQ(CreateDesktopShortcut(L"zel-setup", L"/opt/Q"), c.written) << c.name;
        const std::string launcher = home.Home("Desktop/zel-setup.desktop");
        if (c.written) {
            // A link standing at the launcher's name is replaced by a regular file, not written
            // through.
            EXPECT_FALSE(std::filesystem::is_symlink(launcher)) << c.name;
            EXPECT_NE(ReadFileText(launcher).find("Exec=pkexec \"/opt/Q/zel-setup\""), std::string::npos) << c.name;
            // The launcher belongs to the home's user, not to root.
            EXPECT_EQ(OwnerOf(launcher), CForeignHome::kUid) << c.name;
        }
        // In every case the victim's file keeps its text and no launcher appears beside it.
        EXPECT_EQ(ReadFileText(victim + "/other.desktop"), "root's") << c.name;
        EXPECT_FALSE(std::filesystem::exists(victim + "/zel-setup.desktop")) << c.name;
    }
}

TEST(DesktopShortcut, ExecQuoting) {
    struct Case {
        std::string target;
        std::string exec;
    };
    // Quoting comes in two layers. Inside the quoted argument a backslash goes before '"', '$',
    // '`' and '\'; then every backslash is doubled for the entry's string escaping, and '%' is
    // doubled. So '"' becomes \" and then \\", '\' becomes \\\\, and a space needs nothing inside
    // the quotes.
    const Case cases[] = {
        {"/opt/My App/zel", "Exec=pkexec \"/opt/My App/zel\""},
        {"/opt/a\"b/zel", "Exec=pkexec \"/opt/a\\\\\"b/zel\""},
        {"/opt/$HOME/zel", "Exec=pkexec \"/opt/\\\\$HOME/zel\""},
        {"/opt/back\\slash/zel", "Exec=pkexec \"/opt/back\\\\\\\\slash/zel\""},
        {"/opt/100%/zel", "Exec=pkexec \"/opt/100%%/zel\""},
        {"/opt/tick`/zel", "Exec=pkexec \"/opt/tick\\\\`/zel\""},
    };
    for (const Case& c : cases) {
        const std::string entry = BuildDesktopEntry("zel", c.target, "/opt");
        // The Exec text is searched between newlines, so it must fill a whole line.
        EXPECT_NE(entry.find("\n" + c.exec + "\n"), std::string::npos) << entry;
    }
}

TEST(DesktopShortcut, DeletesOnlyItsOwnLauncher) {
    CSandbox sandbox;
    std::filesystem::create_directories(sandbox.Path("home/Desktop"));
    WriteFileText(sandbox.Path("home/Desktop/other.desktop"), "x");
    EXPECT_FALSE(DeleteOwnDesktopShortcut()); // nothing to delete yet
    // The launcher is named after the running module's title, here common_test, which is the one
    // DeleteOwnDesktopShortcut removes.
    ASSERT_TRUE(CreateDesktopShortcut(GetModuleFileTitle(), L"/opt/Q"));
    EXPECT_TRUE(std::filesystem::exists(sandbox.Path("home/Desktop/common_test.desktop")));
    EXPECT_TRUE(DeleteOwnDesktopShortcut());
    EXPECT_FALSE(std::filesystem::exists(sandbox.Path("home/Desktop/common_test.desktop")));
    // A launcher of another name on the desktop stays.
    EXPECT_TRUE(std::filesystem::exists(sandbox.Path("home/Desktop/other.desktop")));
}

} // namespace
