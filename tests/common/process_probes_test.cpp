// Running installers and checkers (real scripts), architecture flags, and finding
// running processes by their executable.
#include "common/process_probes.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

#include "common/path_utils.h"
#include "common/simple_log.h"
#include "platform/child_process.h"
#include "platform/command_line.h"
#include "platform/process_identity.h"
#include "platform/text_convert.h"
#include "tests/support/log_tail.h"
#include "tests/support/sandbox.h"
#include "tests/support/scoped_env.h"

namespace {

// Writes the body after a shebang line and sets the given mode; the default 0755 makes the script
// executable, and the returned path lets a call chain it.
std::string MakeScript(const std::string& path, const std::string& body, unsigned mode = 0755) {
    WriteFileText(path, "#!/bin/sh\n" + body + "\n");
    std::filesystem::permissions(path, std::filesystem::perms(mode));
    return path;
}

std::wstring W(const std::string& text) {
    return Utf8ToWide(text);
}

TEST(RunExe, ExitCodesOfRealScripts) {
    CSandbox sandbox;
    struct Case {
        const char* name;
        const char* body; // null: no file
        const wchar_t* params;
        int expected;
        unsigned mode;
    };
    // A TERM kill comes back as 128 plus the signal number 15, the shell convention. The parameter
    // string splits into three arguments: quoted "a b" stays whole, and the backslash-escaped
    // quote becomes a literal quote inside x"y. A missing file and a file without execute
    // permission (0644) both give -1.
    const Case cases[] = {
        {"success", "exit 0", L"", 0, 0755},
        {"failure code", "exit 3", L"", 3, 0755},
        {"signal", "kill -TERM $$", L"", 128 + 15, 0755},
        {"parameters split with the quoting rules",
         "[ \"$#\" = 3 ] && [ \"$1\" = \"a b\" ] && [ \"$2\" = 'x\"y' ] && [ \"$3\" = /S ] && exit 0; exit 9",
         L"\"a b\" x\\\"y /S", 0, 0755},
        {"missing file", nullptr, L"", -1, 0755},
        {"not executable", "exit 0", L"", -1, 0644},
    };
    for (const Case& c : cases) {
        const std::string path = sandbox.Path(std::string(c.name) + ".sh");
        // A null body leaves the file absent, which drives the launch failure path.
        if (c.body) {
            MakeScript(path, c.body, c.mode);
        }
        EXPECT_EQ(RunExe(W(path), c.params, true, false, false), c.expected) << c.name;
    }
}

TEST(RunExe, LogLines) {
    CLogTail log;
    CSandbox sandbox;
    const std::string path = MakeScript(sandbox.Path("setup.sh"), "exit 3");
    // With these arguments the log shows hide=[0] and block=[1]; the missing file then logs error
    // 2, the errno for a missing file.
    EXPECT_EQ(RunExe(W(path), L"/VERYSILENT /DIR=x", true, false, false), 3);
    EXPECT_EQ(RunExe(W(sandbox.Path("gone.sh")), L"", false, false, false), -1);
    const std::string text = log.Text();
    // Searched as substrings of the whole log, so other entries around them do not matter; the "
    // \n " separators inside the entry are part of what is checked.
    EXPECT_NE(text.find("[INFO] RunExe: \n path=[" + path + "] \n param=[/VERYSILENT /DIR=x] \n hide=[0], block=[1]."),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("[INFO] RunExe ret=[3]."), std::string::npos) << text;
    EXPECT_NE(text.find("[ERROR] RunExe failed! err=[2]"), std::string::npos) << text;
}

TEST(RunExe, HoldsThePackageWhileItRuns) {
    CSandbox sandbox;
    // The installer looks for its own file among the open files of its parent.
    const std::string path = MakeScript(sandbox.Path("held.sh"), "for f in /proc/$PPID/fd/*; do\n"
                                                                 "  [ \"$(readlink \"$f\")\" = \"$1\" ] && exit 0\n"
                                                                 "done\n"
                                                                 "exit 1");
    // The script's own path is passed as $1. Exit 0 means the parent held that file open while the
    // script ran. With the fifth argument true no such descriptor exists, so the script exits 1.
    EXPECT_EQ(RunExe(W(path), QuoteCommandLineArgument(W(path)), false, true, false), 0);
    EXPECT_EQ(RunExe(W(path), QuoteCommandLineArgument(W(path)), false, true, true), 1); // no lock
}

TEST(RunExe, ReplacingThePackageDoesNotChangeWhatRuns) {
    CSandbox sandbox;
    const std::string path = sandbox.Path("setup.sh");
    const std::string replacement = MakeScript(sandbox.Path("replacement.sh"), "exit 9");
    // The script swaps another file into its own path, then reads on: a padding
    // comment larger than any read-ahead comes before its exit line.
    MakeScript(path, "mv \"$1\" \"$2\"\n# " + std::string(256 * 1024, 'p') + "\nexit 4");
    const std::wstring params = W(replacement + " " + path);
    // Exit 4 rather than 9 shows the running shell kept reading the file it started with, even
    // though its path was replaced mid-run.
    EXPECT_EQ(RunExe(W(path), params, false, true, false), 4);
    EXPECT_EQ(RunExe(W(path), L"", false, true, false), 9); // the path now names the replacement
}

TEST(RunExe, NoLockLooksUpBareNames) {
    // Without the lock a bare name such as sh is found by search, and the quoted "exit 4" stays
    // one argument for -c. An unknown bare name gives -1.
    EXPECT_EQ(RunExe(L"sh", L"-c \"exit 4\"", false, true, true), 4);
    EXPECT_EQ(RunExe(L"zel-no-such-cleaner", L"/d /", false, true, true), -1);
}

// RunHidden takes a whole command line and reports true only for exit code 0.
TEST(RunHidden, ExitCodeZeroOnly) {
    CSandbox sandbox;
    std::filesystem::create_directories(sandbox.Path("with space"));
    // Exit 2 means the argument did not arrive whole. Exit 3 means descriptor 0, 1 or 2 is not
    // /dev/null. That is why the echo output never shows up.
    const std::string ok = MakeScript(sandbox.Path("with space/ok.sh"),
                                      "[ \"$1\" = \"a b\" ] || exit 2\n"
                                      "for n in 0 1 2; do [ \"$(readlink /proc/$$/fd/$n)\" = /dev/null ] || exit 3; "
                                      "done\necho output is discarded\nexit 0");
    const std::string fails = MakeScript(sandbox.Path("fails.sh"), "exit 1");
    struct Case {
        std::wstring commandLine;
        bool result;
    };
    // Quoting keeps the path with a space as one token. Unquoted, a and b arrive as two arguments
    // and the script fails its first check. Empty and all-blank command lines give false.
    const Case cases[] = {
        {L"\"" + W(ok) + L"\" \"a b\"", true},
        {L"\"" + W(ok) + L"\" a b", false},
        {W(fails), false},
        {W(sandbox.Path("missing.sh")), false},
        {L"sh -c \"exit 0\"", true},
        {L"", false},
        {L"   ", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RunHidden(c.commandLine), c.result) << WideToUtf8(c.commandLine);
    }
}

TEST(ProcessProbes, ArchitectureFlags) {
    struct Case {
        const char* arch;
        bool wow64;
        bool arm64;
    };
    // ZEL_ARCH alone decides both flags: x86 sets neither, x64 only the WOW64 flag, arm64 both.
    const Case cases[] = {{"x86", false, false}, {"x64", true, false}, {"arm64", true, true}};
    for (const Case& c : cases) {
        // CScopedEnv sets ZEL_ARCH for one iteration.
        CScopedEnv env("ZEL_ARCH", c.arch);
        EXPECT_EQ(IsWow64(), c.wow64) << c.arch;
        EXPECT_EQ(IsArm64Machine(), c.arm64) << c.arch;
    }
}

TEST(ProcessProbes, FindsARunningProgramByItsExecutable) {
    CSandbox sandbox;
    // Adding this process's id makes the name unique, so no other running program matches it.
    const std::string name = "zelprobe-" + std::to_string(CurrentProcessId());
    const std::string folder = sandbox.Path("Product");
    std::filesystem::create_directories(folder);
    // A renamed copy of sleep gives a long-running process whose executable name and folder are
    // known.
    std::filesystem::copy_file("/bin/sleep", folder + "/" + name);
    std::filesystem::permissions(folder + "/" + name, std::filesystem::perms(0755));

    std::uint32_t pid = 0;
    EXPECT_FALSE(IsProcessRunning(W(name), &pid));
    CChildProcess child;
    ASSERT_TRUE(child.Start({folder + "/" + name, "30"}));
    EXPECT_TRUE(IsProcessRunning(W(name), &pid));
    EXPECT_EQ(pid, static_cast<std::uint32_t>(child.Pid()));
    EXPECT_TRUE(IsProcessRunning(W(name)));
    // A suffix of the name does not match, so the lookup compares the whole executable name.
    EXPECT_FALSE(IsProcessRunning(W(name.substr(1))));
    pid = 0;
    // FindProcessByPathText matches on path text, so the folder prefix alone finds the child.
    EXPECT_TRUE(FindProcessByPathText(W(folder + "/"), pid)); // any program under the folder
    EXPECT_EQ(pid, static_cast<std::uint32_t>(child.Pid()));
    // Differs from the real folder only in letter case.
    EXPECT_FALSE(FindProcessByPathText(W(sandbox.Path("product/")), pid)); // case-sensitive
    EXPECT_FALSE(FindProcessByPathText(L"", pid));

    // After SIGKILL and Wait the child is gone, so the name no longer matches.
    child.Signal(SIGKILL);
    child.Wait();
    EXPECT_FALSE(IsProcessRunning(W(name)));
}

} // namespace
