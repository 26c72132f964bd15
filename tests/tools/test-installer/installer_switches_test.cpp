// The switch reader and the exit code plan of the test installer.
#include "tools/test-installer/installer_switches.h"

#include <gtest/gtest.h>

#include "platform/command_line.h"
#include "platform/file_system.h"
#include "platform/text_convert.h"
#include "tests/support/sandbox.h"
#include "tools/test-installer/installer_exit_plan.h"

namespace {

std::vector<std::string> Split(const std::string& commandLine) {
    std::vector<std::string> arguments;
    // The line is split with the platform's command-line rules, which group quoted text and drop
    // the quotes, and each argument is converted back to UTF-8.
    for (const std::wstring& argument : SplitCommandLine(Utf8ToWide(commandLine))) {
        arguments.push_back(WideToUtf8(argument));
    }
    return arguments;
}

TEST(InstallerSwitches, ProductCommandLineGivesEverySwitch) {
    const auto switches = CInstallerSwitches::Parse(
        Split("/VERYSILENT /NOPAGE /LANG=pt_BR /LOG=\"/tmp/zel-0/ZEL-77.log\" /installpath:\"/opt/Brand/My App/\" "
              "/DIR=\"/opt/Brand/My App/\" /ZELWIN=1A2B /PID=77 /SCENE_CODE=sc9 /POP_PRIVACY "
              "/TOKEN_PRODUCTINSTALL_ARG=t=1&u=2 /NOTRUN /HOSTINFOPATH=\"/tmp/host info.json\" clip=a b"));
    EXPECT_TRUE(switches.verySilent);
    EXPECT_TRUE(switches.noPage);
    EXPECT_TRUE(switches.popPrivacy);
    EXPECT_TRUE(switches.notRun);
    EXPECT_EQ(switches.language, "pt_BR");
    // The quotes from the command line are gone after splitting.
    EXPECT_EQ(switches.logPath, "/tmp/zel-0/ZEL-77.log");
    EXPECT_EQ(switches.installPath, "/opt/Brand/My App/");
    EXPECT_EQ(switches.dir, "/opt/Brand/My App/");
    EXPECT_EQ(switches.window, "1A2B");
    EXPECT_EQ(switches.productId, "77");
    EXPECT_EQ(switches.sceneCode, "sc9");
    // The value is everything after the first '=', so '=' and '&' inside the token stay intact.
    EXPECT_EQ(switches.token, "t=1&u=2");
    EXPECT_EQ(switches.hostInfoPath, "/tmp/host info.json");
    // The unquoted "clip=a b" splits into two arguments, and neither is a known switch.
    EXPECT_EQ(switches.extras, (std::vector<std::string>{"clip=a", "b"}));
}

TEST(InstallerSwitches, FolderForms) {
    struct Case {
        const char* name;
        const char* commandLine;
        const char* folder;
        bool hasInstallPath;
    };
    const Case cases[] = {
        // A dependent's switch has a blank after the colon: the folder is the next argument.
        {"blank after the colon", "/installpath: \"/opt/B/Dep/\" /DIR=\"/opt/B/Dep/\"", "/opt/B/Dep/", true},
        {"installpath alone, next argument", "/installpath: \"/opt/B/Dep/\" /PID=3", "/opt/B/Dep/", true},
        {"installpath alone at the end", "/PID=3 /installpath:", "", true},
        {"a switch after the blank is not the folder", "/installpath: /DIR=/x/", "/x/", true},
        {"names in any case", "/verysilent /dir=\"/opt/lower/\" /InstallPath:/opt/mixed/", "/opt/lower/", true},
        {"DIR wins over installpath", "/installpath:/a/ /DIR=/b/", "/b/", true},
        {"empty DIR falls back to installpath", "/installpath:/a/ /DIR=\"\"", "/a/", true},
        {"a dependent without folder switches", "/VERYSILENT /NOPAGE /LANG=en /PID=5", "", false},
        {"value quoted inside one argument", "\"/DIR=\\\"/q/\\\"\"", "/q/", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto switches = CInstallerSwitches::Parse(Split(c.commandLine));
        // The cases show the rule: a non-empty DIR wins, then installpath, otherwise an empty
        // folder.
        EXPECT_EQ(switches.InstallFolder(), c.folder);
        // installpath is present even when its value is empty, as in the case where it ends the
        // line.
        EXPECT_EQ(switches.installPath.has_value(), c.hasInstallPath);
    }
    // Lower-case names set the same fields as upper-case ones.
    const auto lower = CInstallerSwitches::Parse(Split("/verysilent /nopage /pop_privacy /notrun /zelwin=ff /pid=4"));
    EXPECT_TRUE(lower.verySilent && lower.noPage && lower.popPrivacy && lower.notRun);
    EXPECT_EQ(lower.window, "ff");
    EXPECT_EQ(lower.productId, "4");
    EXPECT_TRUE(lower.extras.empty());
    // Prefixes of a switch name and look-alikes are extras, not switches.
    const auto others = CInstallerSwitches::Parse(Split("/VERYSILENTX /DIRX=/a/ /LANG /SILENT"));
    EXPECT_FALSE(others.verySilent);
    EXPECT_FALSE(others.dir.has_value());
    EXPECT_FALSE(others.language.has_value());
    EXPECT_EQ(others.extras.size(), 4u);
}

TEST(InstallerExitPlan, SettingSelectsTheCodeForTheProduct) {
    struct Case {
        const char* setting;
        const char* productId;
        std::optional<int> code;
        std::optional<int> failRuns;
    };
    // A plain number applies to every product; "id:code" applies only to that id and wins over a
    // plain number in either order. "@n" sets failRuns. A malformed entry is skipped, so "3 "
    // leaves no choice at all.
    const Case cases[] = {
        {"", "7", std::nullopt, std::nullopt},
        {"3", "7", 3, std::nullopt},
        {"-1", "7", -1, std::nullopt},
        {"7:6,2", "7", 6, std::nullopt},
        {"2,7:6", "7", 6, std::nullopt},
        {"8:6,2", "7", 2, std::nullopt},
        {"8:6", "7", std::nullopt, std::nullopt},
        {"77:6", "7", std::nullopt, std::nullopt}, // ids compare whole
        {"7:4@1", "7", 4, 1},
        {"x,7:y,5", "7", 5, std::nullopt}, // malformed entries are ignored
        {"99999999999", "7", std::nullopt, std::nullopt},
        {"7:4@-1", "7", std::nullopt, std::nullopt},
        {"3 ", "7", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + " for " + c.productId);
        const auto choice = CInstallerExitPlan::Select(c.setting, c.productId);
        // This is an ASSERT so that *c.code is never read when no code is expected.
        ASSERT_EQ(choice.has_value(), c.code.has_value());
        if (choice) {
            EXPECT_EQ(choice->code, *c.code);
            EXPECT_EQ(choice->failRuns, c.failRuns);
        }
    }
}

TEST(InstallerExitPlan, FailFirstRunsIsCountedPerProduct) {
    CSandbox sandbox;
    const std::string state = sandbox.Path("state");
    ASSERT_TRUE(MakeFolders(state));
    // Resolve takes the setting, the state folder, the product id and the build's own exit code.
    EXPECT_EQ(CInstallerExitPlan::Resolve("7:4@2", state, "7", 0), 4);
    // A run for product 8 does not advance product 7's count.
    EXPECT_EQ(CInstallerExitPlan::Resolve("7:4@2", state, "8", 0), 0); // no entry for 8: the build's code
    EXPECT_EQ(CInstallerExitPlan::Resolve("7:4@2", state, "7", 0), 4);
    // Two failing runs of product 7 are used up, so from the third run on the build's code 0 is
    // returned.
    EXPECT_EQ(CInstallerExitPlan::Resolve("7:4@2", state, "7", 0), 0);
    EXPECT_EQ(CInstallerExitPlan::Resolve("7:4@2", state, "7", 0), 0);
    // An empty setting returns the build's code unchanged.
    EXPECT_EQ(CInstallerExitPlan::Resolve("", state, "7", 5), 5);
    // Without a state folder every run counts as the first.
    EXPECT_EQ(CInstallerExitPlan::Resolve("7:4@1", "", "7", 0), 4);
    // The repeated 4 shows that no count was kept between calls without a state folder.
    EXPECT_EQ(CInstallerExitPlan::Resolve("7:4@1", "", "7", 0), 4);
}

} // namespace
