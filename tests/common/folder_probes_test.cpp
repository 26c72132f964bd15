// Folder probes in a sandbox: program and system folders, created sub-folders,
// drives, free space and the write test.
#include "common/folder_probes.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

#include "platform/platform_paths.h"
#include "platform/text_convert.h"
#include "tests/support/sandbox.h"
#include "tests/support/scoped_env.h"

namespace {

std::wstring W(const std::string& text) {
    return Utf8ToWide(text);
}

TEST(FolderProbes, ProgramFilesIsOpt) {
    CSandbox sandbox;
    // Seeded with other text so the test shows both outputs are overwritten with the sandbox's
    // opt/ folder, trailing slash included.
    std::wstring dir32 = L"x";
    std::wstring dirNative = L"y";
    EXPECT_TRUE(GetProgramFilesDirs(dir32, dirNative));
    EXPECT_EQ(dir32, W(sandbox.Path("opt/")));
    EXPECT_EQ(dirNative, W(sandbox.Path("opt/")));
}

TEST(FolderProbes, SystemFolders) {
    CSandbox sandbox;
    const std::string r = sandbox.Root();
    // ZEL_DRIVES lists drives separated by ':'. Here that is the sandbox root, with mnt/d2 as a
    // second drive.
    const std::string drives = r + ":" + r + "/mnt/d2";
    CScopedEnv env("ZEL_DRIVES", drives.c_str());
    std::filesystem::create_directories(r + "/usr/share");
    std::filesystem::create_directories(r + "/home/user");
    // usr-link points at the sandbox's usr for the symlink case below.
    std::filesystem::create_directory_symlink(r + "/usr", r + "/home/user/usr-link");
    struct Case {
        std::string path;
        bool system;
    };
    // System folders are usr, opt, bin, sbin, etc, boot, lib and lib64, taken as whole components
    // directly below the sandbox root. Paths are resolved through .. and symlinks first. Relative,
    // empty or out-of-sandbox paths are not system folders.
    const Case cases[] = {
        {r + "/usr/share/App", true},
        {r + "/opt/App/", true},
        {r + "/opt", true},
        {r + "/bin/x", true},
        {r + "/sbin", true},
        {r + "/etc/zel", true},
        {r + "/boot/efi", true},
        {r + "/lib64/x", true},
        {r + "/lib/x", true},
        {r + "/home/user/App", false},
        {r + "/optical/App", false},            // whole components only
        {r + "/var/opt/App", false},            // not at the root
        {r + "/mnt/d2/opt/App", false},         // program folder name on another drive
        {r + "/home/user/../../usr/App", true}, // dots cannot hide it
        {r + "/home/user/usr-link/App", true},  // nor can a symlink
        {"/usr/local/App", false},              // outside the sandbox's machine
        {"usr/App", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsUnderSystemFolder(W(c.path)), c.system) << c.path;
    }
}

TEST(FolderProbes, CreatedSubFolders) {
    CSandbox sandbox;
    // Every temp-based expectation is built on this folder, so it must be known before the cases
    // are made.
    const std::wstring temp = W(CPlatformPaths::TempFolder());
    ASSERT_FALSE(temp.empty());
    struct Case {
        std::wstring folder;
        std::wstring expected;
    };
    // Without a brand, or with an empty one, the folder is named Quillmark. Each result ends in
    // '/' and is created by the call, as the check in the loop requires.
    const Case cases[] = {
        {GetTempSubDir(), temp + L"Quillmark/"},
        {GetTempSubDir(L"Brand"), temp + L"Brand/"},
        {GetTempSubDir(L""), temp + L"Quillmark/"},
        {GetPublicDocsSubDir(), W(sandbox.Path("var/cache/Quillmark/"))},
        {GetPublicDocsSubDir(L"Brand"), W(sandbox.Path("var/cache/Brand/"))},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.folder, c.expected);
        EXPECT_TRUE(std::filesystem::is_directory(WideToUtf8(c.expected))) << WideToUtf8(c.expected);
    }
    const std::wstring exeSub = GetExeSubDir(L"zel-probe-test");
    const std::filesystem::path exeFolder = std::filesystem::path(WideToUtf8(GetModulePath())).parent_path();
    // The folder is created beside the test binary, outside the sandbox, so the test removes it
    // itself.
    EXPECT_EQ(exeSub, W((exeFolder / "zel-probe-test/").string()));
    EXPECT_TRUE(std::filesystem::is_directory(exeFolder / "zel-probe-test"));
    std::filesystem::remove(exeFolder / "zel-probe-test");
}

TEST(FolderProbes, ModulePathAndTitle) {
    EXPECT_EQ(GetModuleFileTitle(), L"common_test");
    const std::wstring path = GetModulePath();
    // 12 is the length of "/common_test", so this guard keeps the substr below in range.
    ASSERT_GT(path.size(), 12u);
    // The module path is absolute.
    EXPECT_EQ(path.front(), L'/');
    EXPECT_EQ(path.substr(path.size() - 12), L"/common_test");
}

TEST(FolderProbes, ShellUserLocalAppData) {
    CSandbox sandbox;
    // Local app data maps to home/.local/share/ with a trailing slash.
    EXPECT_EQ(GetShellUserLocalAppData(), W(sandbox.Path("home/.local/share/")));
}

TEST(FolderProbes, DrivesAndFreeSpace) {
    CSandbox sandbox;
    const std::string r = sandbox.Root();
    {
        // With ZEL_DRIVES unset, the sandbox root is the only fixed drive and also the system
        // drive.
        CScopedEnv env("ZEL_DRIVES", nullptr);
        EXPECT_EQ(ListFixedDrives(), (std::vector<std::wstring>{W(r + "/")}));
        EXPECT_EQ(GetSystemDrive(), W(r + "/"));
    }
    const std::string drives = r + "/c:" + r + "/d";
    CScopedEnv env("ZEL_DRIVES", drives.c_str());
    EXPECT_EQ(ListFixedDrives(), (std::vector<std::wstring>{W(r + "/c/"), W(r + "/d/")}));
    // The first listed drive is the system drive.
    EXPECT_EQ(GetSystemDrive(), W(r + "/c/"));
    // GetDriveOfPath gives the listed drive a path starts with, and an empty text for a relative
    // path.
    EXPECT_EQ(GetDriveOfPath(W(r + "/d/Quillmark/Download/")), W(r + "/d/"));
    EXPECT_EQ(GetDriveOfPath(L"relative"), L"");

    EXPECT_GT(GetFreeDiskSpace(W(r)), 0u);
    EXPECT_GT(GetFreeDiskSpace(W(r + "/d/Quillmark/Download/")), 0u); // not made yet
    // An empty path answers 0.
    EXPECT_EQ(GetFreeDiskSpace(L""), 0u);
}

TEST(FolderProbes, FolderWritable) {
    CSandbox sandbox;
    struct Case {
        std::string folder;
        bool writable;
    };
    std::filesystem::create_directories(sandbox.Path("plain"));
    // A trailing slash does not matter; a missing or empty folder is not writable.
    const Case cases[] = {
        {sandbox.Path("plain"), true},
        {sandbox.Path("plain/"), true},
        {sandbox.Path("missing"), false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsFolderWritable(W(c.folder)), c.writable) << c.folder;
        // The probe's test file zel.tmp is gone after every call, whatever the answer.
        EXPECT_FALSE(std::filesystem::exists(sandbox.Path("plain/zel.tmp"))) << c.folder;
    }
    // A planted link does not let the probe write through it.
    const std::string victim = sandbox.Path("victim");
    WriteFileText(victim, "keep");
    std::filesystem::create_symlink(victim, sandbox.Path("plain/zel.tmp"));
    EXPECT_FALSE(IsFolderWritable(W(sandbox.Path("plain"))));
    EXPECT_EQ(ReadFileText(victim), "keep");
}

} // namespace

// Root installs only below folders no other user can change: a folder others
// may write (even a sticky one like /tmp), one below such a folder, or a link
// is refused.
TEST(FolderProbes, SafeInstallFolder) {
    namespace fs = std::filesystem;
    CSandbox sandbox;
    const std::string r = sandbox.Root();
    // The sandbox root is made 0755 so the private case can pass, since a parent others may write
    // makes the folders below it unsafe.
    fs::permissions(r, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
    struct Case {
        std::string name;
        fs::perms mode;
        bool belowShared;
        bool link;
        bool safe;
    };
    // 0755: only the owner may write.
    const fs::perms privateMode = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec;
    // Group or world write, even with the sticky bit, a shared parent, or a link in place of the
    // folder each make it unsafe.
    const Case cases[] = {
        {"private", privateMode, false, false, true},
        {"world-writable", fs::perms::all, false, false, false},
        {"group-writable", privateMode | fs::perms::group_write, false, false, false},
        {"sticky and shared", fs::perms::all | fs::perms::sticky_bit, false, false, false},
        {"below a shared folder", privateMode, true, false, false},
        {"a link to a private folder", privateMode, false, true, false},
    };
    fs::create_directory(r + "/shared");
    // shared is world-writable and serves as parent for the below-shared case.
    fs::permissions(r + "/shared", fs::perms::all);
    for (const Case& c : cases) {
        const std::string folder = (c.belowShared ? r + "/shared/" : r + "/") + c.name;
        fs::create_directory(folder);
        // Set after creation so the exact mode holds whatever umask create_directory applied.
        fs::permissions(folder, c.mode);
        std::string checked = folder;
        if (c.link) {
            // The link lies directly below the private sandbox root, so only its being a link can
            // make it unsafe.
            checked = r + "/link-to-" + c.name;
            fs::create_directory_symlink(folder, checked);
        }
        // Each folder is checked with a trailing separator.
        EXPECT_EQ(IsSafeInstallFolder(W(checked + "/")), c.safe) << c.name;
    }
    EXPECT_FALSE(IsSafeInstallFolder(W(r + "/missing/")));
}
