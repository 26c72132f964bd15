// Programs and pages started for the desktop user: the identity, folder and
// environment they get, the refusals, and no child of ours left behind.
#include "platform/desktop_launch.h"

#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/sandbox.h"
#include "tests/support/scoped_env.h"

namespace {

// The uid treated as the desktop user throughout; it matches the PKEXEC_UID value the fixture
// sets.
constexpr unsigned kUserUid = 65534;

// A sandbox whose desktop user is uid 65534 (as pkexec names it), with a folder
// that user may write its records to and a recorder program.
class DesktopLaunchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Starting a program as another uid needs root, so every test here is skipped for anyone
        // else.
        if (::geteuid() != 0) {
            GTEST_SKIP() << "starting a program as another user needs root";
        }
        std::filesystem::create_directories(sandbox_.Path("records"));
        // The recorder runs as uid 65534 and appends to calls.txt, so that uid must own the
        // records folder.
        ASSERT_EQ(::chown(sandbox_.Path("records").c_str(), kUserUid, kUserUid), 0);
        record_ = sandbox_.Path("records/calls.txt");
        recorder_ = sandbox_.Path("bin/recorder");
        // The recorder appends its uid, working folder, each argument on its own line and several
        // environment variables, then a final "end" line that marks one complete call.
        WriteFileText(recorder_, "#!/bin/sh\n{ echo \"uid=$(id -u)\"; echo \"cwd=$(pwd)\"; for a in \"$@\"; do echo "
                                 "\"arg=$a\"; done; echo \"HOME=$HOME\"; echo \"USER=$USER\"; echo "
                                 "\"DISPLAY=$DISPLAY\"; echo \"DBUS=$DBUS_SESSION_BUS_ADDRESS\"; echo "
                                 "\"SECRET=$PRIVATE_TOKEN\"; echo end; } >> \"" +
                                     record_ + "\"\n");
        ::chmod(recorder_.c_str(), 0755);
    }

    // Waits for the recorder's end line, then checks that no child of ours is left.
    std::string Calls() {
        // The program runs detached, so the test polls for up to 10000 for the "end" line before
        // reading the record.
        EXPECT_TRUE(WaitForFileText(record_, "end\n", 10000));
        errno = 0;
        // waitpid(-1, WNOHANG) failing with ECHILD means this process has no children at all,
        // finished or running.
        EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
        EXPECT_EQ(errno, ECHILD) << "the detached program must not stay our child";
        return ReadFileText(record_);
    }

    CSandbox sandbox_;
    // These variables hold for every test: the desktop user comes from PKEXEC_UID, SUDO_UID is
    // unset, the session variables are set, and PRIVATE_TOKEN must not reach the launched program.
    CScopedEnv pkexec_{"PKEXEC_UID", "65534"};
    CScopedEnv sudo_{"SUDO_UID", nullptr};
    CScopedEnv display_{"DISPLAY", ":77"};
    CScopedEnv bus_{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/65534/bus"};
    CScopedEnv secret_{"PRIVATE_TOKEN", "root-only"};
    std::string record_;
    std::string recorder_;
};

TEST_F(DesktopLaunchTest, ProgramRunsAsTheUserInItsFolderWithTheSessionEssentials) {
    std::filesystem::create_directories(sandbox_.Path("product"));
    // The second argument is the folder the program must start in.
    EXPECT_EQ(LaunchAsDesktopUser({recorder_, "two words", "-x"}, sandbox_.Path("product")), kLaunchSucceeded);
    const std::string calls = Calls();
    EXPECT_NE(calls.find("uid=65534\n"), std::string::npos) << calls;
    EXPECT_NE(calls.find("cwd=" + sandbox_.Path("product") + "\n"), std::string::npos) << calls;
    // The arguments must come through in order and just before HOME, so "two words" stayed one
    // argument.
    EXPECT_NE(calls.find("arg=two words\narg=-x\nHOME="), std::string::npos) << calls;
    // The test expects HOME to be the sandbox's home folder.
    EXPECT_NE(calls.find("HOME=" + sandbox_.Path("home") + "\n"), std::string::npos) << calls;
    EXPECT_NE(calls.find("DISPLAY=:77\n"), std::string::npos) << calls;
    EXPECT_NE(calls.find("DBUS=unix:path=/run/user/65534/bus\n"), std::string::npos) << calls;
    EXPECT_NE(calls.find("SECRET=\n"), std::string::npos) << "nothing else of ours reaches the user: " << calls;
}

TEST_F(DesktopLaunchTest, FailuresAreSmallLaunchResults) {
    struct Case {
        const char* name;
        std::vector<std::string> argv;
        std::string folder;
        int result;
    };
    // Each case names a program and folder and the small integer result expected: a missing or
    // relative program or a missing folder gives 2, and a folder the user cannot enter gives 5.
    const std::vector<Case> cases = {
        {"missing program", {sandbox_.Path("bin/none")}, "", 2},
        {"relative program", {"recorder"}, "", 2},
        {"missing folder", {recorder_}, sandbox_.Path("nowhere"), 2},
        {"folder the user cannot enter", {recorder_}, sandbox_.Path("private"), 5},
    };
    std::filesystem::create_directories(sandbox_.Path("private"));
    ::chmod(sandbox_.Path("private").c_str(), 0700);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LaunchAsDesktopUser(c.argv, c.folder), c.result);
    }
    // No record file means the recorder never ran for any of the refused cases.
    EXPECT_FALSE(std::filesystem::exists(record_));
}

TEST_F(DesktopLaunchTest, NothingStartsWhenTheDesktopUserIsRoot) {
    // For this scope the desktop user is uid 0, and both launching and opening an address must
    // return 5.
    CScopedEnv root{"PKEXEC_UID", "0"};
    EXPECT_EQ(LaunchAsDesktopUser({recorder_}, {}), 5);
    // ZEL_OPEN_COMMAND makes the opener the recorder, so any call that ran would show in the
    // record.
    CScopedEnv opener{"ZEL_OPEN_COMMAND", recorder_.c_str()};
    EXPECT_EQ(OpenAddressAsDesktopUser("https://example.invalid/"), 5);
    EXPECT_FALSE(std::filesystem::exists(record_));
}

TEST_F(DesktopLaunchTest, AddressIsTheOpenersOnlyArgumentAndNeverAnOption) {
    CScopedEnv opener{"ZEL_OPEN_COMMAND", recorder_.c_str()};
    // Addresses that begin with "-" or are empty are refused with 5 before anything is started.
    EXPECT_EQ(OpenAddressAsDesktopUser("--help"), 5);
    EXPECT_EQ(OpenAddressAsDesktopUser("-x https://a/"), 5);
    EXPECT_EQ(OpenAddressAsDesktopUser(""), 5);
    EXPECT_FALSE(std::filesystem::exists(record_));

    // The shell characters arrive in one unchanged argument, showing that the address was never
    // interpreted by a shell.
    EXPECT_EQ(OpenAddressAsDesktopUser("https://a.example/p?x=1&y=$(id) ;z"), kLaunchSucceeded);
    const std::string calls = Calls();
    EXPECT_NE(calls.find("uid=65534\n"), std::string::npos) << calls;
    EXPECT_NE(calls.find("\narg=https://a.example/p?x=1&y=$(id) ;z\nHOME="), std::string::npos) << calls;
}

} // namespace
