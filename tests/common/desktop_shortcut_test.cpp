// The desktop launcher: where it goes, what it holds, its quoting, and its removal.
#include "common/desktop_shortcut.h"

#include <filesystem>
#include <gtest/gtest.h>

#include "common/folder_probes.h"
#include "platform/text_convert.h"
#include "tests/support/sandbox.h"

namespace {

TEST(DesktopShortcut, WritesALauncherOnTheDesktop) {
    CSandbox sandbox;
    std::filesystem::create_directories(sandbox.Path("home/Desktop"));
    const std::string folder = sandbox.Path("opt/Quillmark");
    ASSERT_TRUE(CreateDesktopShortcut(L"zel-setup", Utf8ToWide(folder + "/")));
    const std::string path = sandbox.Path("home/Desktop/zel-setup.desktop");
    const std::string expected = std::string("[Desktop Entry]\n") + "Type=Application\n" + "Name=zel-setup\n" +
                                 "Exec=pkexec \"" + folder + "/zel-setup\"\n" + "Path=" + folder + "\n" +
                                 "Terminal=false\n";
    EXPECT_EQ(ReadFileText(path), expected);
    const auto perms = std::filesystem::status(path).permissions();
    EXPECT_NE(perms & std::filesystem::perms::owner_exec, std::filesystem::perms::none);
}

TEST(DesktopShortcut, FollowsTheUserDirsDesktop) {
    CSandbox sandbox;
    WriteFileText(sandbox.Path("home/.config/user-dirs.dirs"), "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
    std::filesystem::create_directories(sandbox.Path("home/Schreibtisch"));
    ASSERT_TRUE(CreateDesktopShortcut(L"zel-setup", L"/opt/Q"));
    EXPECT_TRUE(std::filesystem::exists(sandbox.Path("home/Schreibtisch/zel-setup.desktop")));
}

TEST(DesktopShortcut, RefusesWhatItCannotWrite) {
    CSandbox sandbox;
    EXPECT_FALSE(CreateDesktopShortcut(L"zel-setup", L"/opt/Q")); // no desktop folder
    std::filesystem::create_directories(sandbox.Path("home/Desktop"));
    EXPECT_FALSE(CreateDesktopShortcut(L"", L"/opt/Q"));
    EXPECT_FALSE(CreateDesktopShortcut(L"../escape", L"/opt/Q"));
    EXPECT_FALSE(CreateDesktopShortcut(L"two\nlines", L"/opt/Q"));
    EXPECT_FALSE(CreateDesktopShortcut(L"zel-setup", L"/opt/Q\nExec=evil"));
    EXPECT_TRUE(std::filesystem::is_empty(sandbox.Path("home/Desktop")));
}

TEST(DesktopShortcut, ExecQuoting) {
    struct Case {
        std::string target;
        std::string exec;
    };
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
        EXPECT_NE(entry.find("\n" + c.exec + "\n"), std::string::npos) << entry;
    }
}

TEST(DesktopShortcut, DeletesOnlyItsOwnLauncher) {
    CSandbox sandbox;
    std::filesystem::create_directories(sandbox.Path("home/Desktop"));
    WriteFileText(sandbox.Path("home/Desktop/other.desktop"), "x");
    EXPECT_FALSE(DeleteOwnDesktopShortcut()); // nothing to delete yet
    ASSERT_TRUE(CreateDesktopShortcut(GetModuleFileTitle(), L"/opt/Q"));
    EXPECT_TRUE(std::filesystem::exists(sandbox.Path("home/Desktop/common_test.desktop")));
    EXPECT_TRUE(DeleteOwnDesktopShortcut());
    EXPECT_FALSE(std::filesystem::exists(sandbox.Path("home/Desktop/common_test.desktop")));
    EXPECT_TRUE(std::filesystem::exists(sandbox.Path("home/Desktop/other.desktop")));
}

} // namespace
