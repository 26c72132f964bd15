// The fork instance's command line and start: language names with blanks and
// non-ASCII letters arrive whole, the program gets no descriptor of ours, and
// every instance is reaped.
#include "install/fork_starter.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/command_line_args.h"
#include "platform/command_line.h"
#include "platform/text_convert.h"
#include "tests/support/sandbox.h"

namespace {

TEST(ForkStarter, LanguageAndVersionArriveWhole) {
    struct Case {
        std::wstring executable;
        std::wstring language;
        std::wstring version;
        std::int64_t window;
    };
    const Case cases[] = {
        {L"/opt/zel/zel", L"English", L"7.1.2.9", 4660},
        {L"/opt/zel/zel", L"Bahasa Indonesia", L"7.1.2.9", 1},
        {L"/opt/zel dir/zel", L"Português (Brasil)", L"", 0},
        {L"/opt/zel/zel", L"日本語", L"1.0", -5},
        {L"/opt/zel/zel", L"", L"", 7},
        {L"/opt/zel/zel", L"odd \"quoted\" name\\", L"1 2", 8},
        {L"/opt/zel\\back/zel", L"Deutsch", L"1", 9},
        {L"/opt/zel/ends\\\\", L"Deutsch", L"1", 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.language));
        const std::wstring line = CForkStarter::BuildCommandLine(c.executable, c.language, c.version, c.window);
        EXPECT_EQ(line.front(), L'"');
        const std::vector<std::wstring> tokens = SplitCommandLine(line);
        ASSERT_EQ(tokens.size(), 5u) << WideToUtf8(line);
        EXPECT_EQ(tokens[0], c.executable);
        const CommandLineArgs args = ParseCommandLine(std::vector<std::wstring>(tokens.begin() + 1, tokens.end()));
        EXPECT_EQ(args.Get(L"OnlyForkInstallDependent"), L"1");
        EXPECT_EQ(args.Get(L"HostLang"), c.language);
        EXPECT_EQ(args.Get(L"HostVersion"), c.version);
        EXPECT_EQ(args.Get(L"HostHwnd"), std::to_wstring(c.window));
    }
    EXPECT_EQ(CForkStarter::BuildCommandLine(L"/opt/zel/zel", L"Bahasa Indonesia", L"7.1", 4660),
              L"\"/opt/zel/zel\" OnlyForkInstallDependent=1 HostLang=\"Bahasa Indonesia\" HostVersion=7.1 "
              L"HostHwnd=4660");
}

// A program that writes its arguments, one per line, and whether descriptor 50
// reached it, into out.
std::string WriteRecorder(const CSandbox& sandbox, const std::string& out) {
    const std::string path = sandbox.Path("bin/fork recorder");
    WriteFileText(path, "#!/bin/sh\n"
                        "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                            out +
                            ".tmp'\n"
                            "if [ -e /proc/$$/fd/50 ]; then echo LEAKED >> '" +
                            out +
                            ".tmp'; fi\n"
                            "mv '" +
                            out + ".tmp' '" + out + "'\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

TEST(ForkStarter, StartsTheProgramDetachedAndReapsIt) {
    CSandbox sandbox;
    const std::string out = sandbox.Path("args.txt");
    const std::string program = WriteRecorder(sandbox, out);
    // A descriptor of ours without close-on-exec must not reach the instance.
    const int fd = ::open(sandbox.Root().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::dup2(fd, 50), 50);
    ::close(fd);

    CForkStarter starter;
    const std::wstring line = CForkStarter::BuildCommandLine(Utf8ToWide(program), L"Bahasa Indonesia", L"7.1", 12);
    ASSERT_TRUE(starter.Start(line));
    EXPECT_EQ(starter.StartedCount(), 1u);
    EXPECT_EQ(starter.Wait(20000), 0);
    ::close(50);
    EXPECT_EQ(ReadFileText(out),
              "OnlyForkInstallDependent=1\nHostLang=Bahasa Indonesia\nHostVersion=7.1\nHostHwnd=12\n");

    // An instance that has ended is reaped by the destructor: no zombie is left.
    {
        CForkStarter second;
        const std::string out2 = out + "2";
        const std::string program2 = WriteRecorder(sandbox, out2);
        ASSERT_TRUE(second.Start(CForkStarter::BuildCommandLine(Utf8ToWide(program2), L"日本語", L"", 0)));
        siginfo_t info{};
        // Waits for the end without reaping: the child stays a zombie until the
        // starter collects it.
        ASSERT_EQ(::waitid(P_ALL, 0, &info, WEXITED | WNOWAIT), 0);
        EXPECT_EQ(ReadFileText(out2), "OnlyForkInstallDependent=1\nHostLang=日本語\nHostVersion=\nHostHwnd=0\n");
    }
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(ForkStarter, RunsTheGivenFileUnderTheModuleName) {
    CSandbox sandbox;
    const std::string out = sandbox.Path("args.txt");
    const std::string program = WriteRecorder(sandbox, out);
    CForkStarter starter;
    // The name the instance sees is a path that does not exist: only the file
    // given to run makes the start succeed.
    const std::wstring line = CForkStarter::BuildCommandLine(Utf8ToWide(sandbox.Path("gone/zel")), L"de", L"1", 3);
    ASSERT_TRUE(starter.Start(line, program));
    EXPECT_EQ(starter.Wait(20000), 0);
    EXPECT_EQ(ReadFileText(out), "OnlyForkInstallDependent=1\nHostLang=de\nHostVersion=1\nHostHwnd=3\n");
}

TEST(ForkStarter, MissingProgramIsReportedAsNotStarted) {
    CSandbox sandbox;
    CForkStarter starter;
    EXPECT_FALSE(starter.Start(L"\"" + Utf8ToWide(sandbox.Path("missing")) + L"\" OnlyForkInstallDependent=1"));
    EXPECT_FALSE(starter.Start(L""));
    EXPECT_EQ(starter.StartedCount(), 0u);
}

} // namespace
