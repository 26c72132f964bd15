// The folder chooser's child process with stand-in programs for the dialog: how
// it is started (as the desktop user when this process is root, with nothing
// of ours but the answer's pipe), what of its answer is accepted, and that it
// is always reaped. Also the refusals of the root process: no private mode as
// root, no address opened with the default handler as root.
#include "platform/folder_choice_process.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/private_child_mode.h"
#include "tests/support/sandbox.h"
#include "tests/support/scoped_env.h"

namespace {

// Set as PKEXEC_UID by the fixture; when the test runs as root the records folder is given to this
// uid so the child can write into it.
constexpr unsigned kDesktopUid = 65534;

// Every byte as a printf octal escape, so that any bytes can be sent.
std::string Escaped(const std::string& bytes) {
    std::string out;
    for (const unsigned char c : bytes) {
        char escape[8];
        std::snprintf(escape, sizeof(escape), "\\%03o", c);
        out += escape;
    }
    return out;
}

// Four bytes of length, most significant first, then the path; a size of 9 gives 00 00 00 09, and
// passing it separately lets a case state a length that does not match the path.
std::string Answer(const std::string& path, std::size_t size) {
    std::string header(4, '\0');
    header[0] = static_cast<char>(size >> 24);
    header[1] = static_cast<char>(size >> 16);
    header[2] = static_cast<char>(size >> 8);
    header[3] = static_cast<char>(size);
    return header + path;
}
std::string Answer(const std::string& path) {
    return Answer(path, path.size());
}

class FolderChoiceProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(sandbox_.Path("records"));
        if (::geteuid() == 0) {
            ::chmod(sandbox_.Root().c_str(), 0755);
            ASSERT_EQ(::chown(sandbox_.Path("records").c_str(), kDesktopUid, kDesktopUid), 0);
        }
    }
    void TearDown() override {
        // Clears the program override so later tests get none, and only then closes the descriptor
        // it pointed to.
        CFolderChoiceProcess::UseProgramForTests(-1);
        if (program_ >= 0) {
            ::close(program_);
        }
    }

    // The dialog's stand-in: records who it runs as, its descriptors, its
    // arguments and environment, then runs body (with the pipe on 3).
    void UseScript(const std::string& body) {
        const std::string path = sandbox_.Path("stand-in-" + std::to_string(++scripts_));
        // The record is written before body runs, so it exists even when body sleeps or fails; $2
        // to $4 are the three values given to Start.
        WriteFileText(path, "#!/bin/sh\n{ id -u; ls -l /proc/$$/fd; echo \"args=$2|$3|$4\"; env; } > " + Record() +
                                "\n" + body + "\n");
        ::chmod(path.c_str(), 0755);
        if (program_ >= 0) {
            ::close(program_);
        }
        // Each script gets a new name and the earlier descriptor is closed before this one
        // replaces it as the override.
        program_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(program_, 0);
        CFolderChoiceProcess::UseProgramForTests(program_);
    }
    std::string Record() const { return sandbox_.Path("records/record.txt"); }

    // Runs the chooser to its end on this thread's main context.
    std::string Run(CFolderChoiceProcess& process, int* pid = nullptr) {
        EXPECT_TRUE(process.Start({"Title", "/start", 77}));
        if (pid != nullptr) {
            *pid = process.Pid();
        }
        // Blocks in the default main context until the child's answer and exit have been handled.
        while (!process.Finished()) {
            g_main_context_iteration(nullptr, TRUE);
        }
        return process.Result();
    }

    // kill with signal 0 still succeeds for a zombie that was never waited for, so ESRCH means
    // reaped; pid must be positive because 0 or -1 would address whole process groups.
    static bool Reaped(int pid) { return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH; }

    CSandbox sandbox_;
    // The desktop user comes from PKEXEC_UID, SUDO_UID is unset, and PRIVATE_TOKEN must not reach
    // the child's environment.
    CScopedEnv pkexec_{"PKEXEC_UID", std::to_string(kDesktopUid).c_str()};
    CScopedEnv sudo_{"SUDO_UID", nullptr};
    CScopedEnv secret_{"PRIVATE_TOKEN", "root-only"};
    int program_ = -1;
    int scripts_ = 0;
};

TEST_F(FolderChoiceProcessTest, TheChildRunsAsTheDesktopUserWithOnlyTheAnswersPipe) {
    // A descriptor of ours that a careless start would hand over.
    const std::string held = sandbox_.Path("held-open");
    WriteFileText(held, "x");
    // Opened without O_CLOEXEC, so a plain fork and exec would pass it on and the child's /proc fd
    // listing would show its path.
    const int open = ::open(held.c_str(), O_RDONLY);
    ASSERT_GE(open, 0);
    UseScript("printf '" + Escaped(Answer("/home/user/Games")) + "' >&3");
    CFolderChoiceProcess process;
    int pid = -1;
    EXPECT_EQ(Run(process, &pid), "/home/user/Games");
    ::close(open);
    EXPECT_TRUE(Reaped(pid));
    const std::string record = ReadFileText(Record());
    // The child runs as the desktop user only when this process is root; otherwise it keeps our
    // own uid.
    const unsigned expected = ::geteuid() == 0 ? kDesktopUid : ::geteuid();
    EXPECT_EQ(record.substr(0, record.find('\n')), std::to_string(expected));
    EXPECT_EQ(record.find(held), std::string::npos) << record;
    EXPECT_NE(record.find("args=Title|/start|77\n"), std::string::npos) << record;
    EXPECT_EQ(record.find("PRIVATE_TOKEN"), std::string::npos) << record;
    EXPECT_NE(record.find("GIO_USE_VFS=local\n"), std::string::npos) << record;
}

TEST_F(FolderChoiceProcessTest, OnlyAnAbsolutePlainTextPathShorterThanPathMaxIsAccepted) {
    // One slash plus PATH_MAX - 2 letters is PATH_MAX - 1 bytes, e.g. 4095 for 4096, which still
    // fits with its NUL; one more byte is refused.
    const std::string longest = "/" + std::string(PATH_MAX - 2, 'a');
    struct Case {
        const char* name;
        std::string body;
        std::string expected;
    };
    const Case cases[] = {
        {"a path", "printf '" + Escaped(Answer("/opt/Games Ü")) + "' >&3", "/opt/Games Ü"},
        {"the longest path", "printf '" + Escaped(Answer(longest)) + "' >&3", longest},
        {"cancelled: nothing", "exit 0", ""},
        {"garbage", "printf 'hello world' >&3", ""},
        {"shorter than its length", "printf '" + Escaped(Answer("/opt", 9)) + "' >&3", ""},
        {"bytes after the path", "printf '" + Escaped(Answer("/opt") + "/etc") + "' >&3", ""},
        {"relative", "printf '" + Escaped(Answer("opt/games")) + "' >&3", ""},
        {"empty", "printf '" + Escaped(Answer("")) + "' >&3", ""},
        {"a line break", "printf '" + Escaped(Answer("/opt/a\nb")) + "' >&3", ""},
        {"an escape character", "printf '" + Escaped(Answer("/opt/\033[2J")) + "' >&3", ""},
        {"a NUL", "printf '" + Escaped(Answer(std::string("/opt\0/x", 7))) + "' >&3", ""},
        {"not UTF-8", "printf '" + Escaped(Answer("/opt/\xff\xfe")) + "' >&3", ""},
        {"PATH_MAX long", "printf '" + Escaped(Answer(longest + "b")) + "' >&3", ""},
        {"a length of 4 GiB - 1", "printf '\\377\\377\\377\\377/opt' >&3", ""},
        {"an endless answer, the writer still running", "head -c 1048576 /dev/zero >&3; sleep 60", ""},
        {"the child never ends but closes the pipe",
         "printf '" + Escaped(Answer("/opt")) + "' >&3; exec 3>&-; sleep 60", "/opt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseScript(c.body);
        CFolderChoiceProcess process;
        int pid = -1;
        EXPECT_EQ(Run(process, &pid), c.expected);
        EXPECT_TRUE(Reaped(pid)) << "the child is left over";
        // A finished process reports no pid.
        EXPECT_EQ(process.Pid(), -1);
    }
}

TEST_F(FolderChoiceProcessTest, StoppedWhileTheDialogIsOpenTheChildIsKilledAndReaped) {
    UseScript("sleep 60; printf '" + Escaped(Answer("/opt")) + "' >&3");
    for (const bool byDestructor : {false, true}) {
        SCOPED_TRACE(byDestructor ? "destroyed" : "stopped");
        auto process = std::make_unique<CFolderChoiceProcess>();
        ASSERT_TRUE(process->Start({"Title", "", 0}));
        const int pid = process->Pid();
        ASSERT_GT(pid, 0);
        if (byDestructor) {
            process.reset();
        } else {
            process->Stop();
            EXPECT_TRUE(process->Finished());
            EXPECT_EQ(process->Result(), "");
        }
        EXPECT_TRUE(Reaped(pid));
    }
}

TEST_F(FolderChoiceProcessTest, AsRootNothingStartsWhenTheDesktopUserIsRoot) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "runs as root only";
    }
    UseScript("printf '" + Escaped(Answer("/opt")) + "' >&3");
    CScopedEnv root{"PKEXEC_UID", "0"};
    CFolderChoiceProcess process;
    EXPECT_FALSE(process.Start({"Title", "", 0}));
    EXPECT_FALSE(std::filesystem::exists(Record()));
}

TEST(PrivateChildModeTest, OnlyItsArgumentSelectsAModeAndNoModeRunsAsRoot) {
    char program[] = "zel";
    char other[] = "--unattended";
    char* plain[] = {program, other, nullptr};
    // An argument that is not the mode, or no argument at all, gives kNotAChildMode.
    EXPECT_EQ(RunPrivateChildMode(2, plain), kNotAChildMode);
    char* alone[] = {program, nullptr};
    EXPECT_EQ(RunPrivateChildMode(1, alone), kNotAChildMode);
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the refusal as root needs root";
    }
    char mode[] = "--zel-private-folder-chooser";
    char title[] = "Title";
    char start[] = "/";
    char owner[] = "0";
    char* chooser[] = {program, mode, title, start, owner, nullptr};
    // With the chooser mode as root the call returns 2 instead of running the chooser.
    EXPECT_EQ(RunPrivateChildMode(5, chooser), 2);
}

// The entry points the libraries bind to (this executable's), as GTK's own
// calls would find them.
TEST(LaunchGuardTest, AsRootNoAddressIsOpenedWithTheDefaultHandler) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the refusal is root's";
    }
    using Launch = gboolean (*)(const char*, GAppLaunchContext*, GError**);
    // Looked up by name in the global scope, as the libraries would bind it, rather than called
    // directly.
    const auto launch = reinterpret_cast<Launch>(::dlsym(RTLD_DEFAULT, "g_app_info_launch_default_for_uri"));
    ASSERT_NE(launch, nullptr);
    GError* error = nullptr;
    EXPECT_FALSE(launch("file:///root", nullptr, &error));
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(g_error_matches(error, G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED)) << error->message;
    EXPECT_STREQ(error->message, "not opened as root");
    g_clear_error(&error);

    using Show = gboolean (*)(void*, const char*, guint32, GError**);
    for (const char* name : {"gtk_show_uri_on_window", "gtk_show_uri"}) {
        const auto show = reinterpret_cast<Show>(::dlsym(RTLD_DEFAULT, name));
        ASSERT_NE(show, nullptr) << name;
        EXPECT_FALSE(show(nullptr, "file:///root", 0, &error)) << name;
        ASSERT_NE(error, nullptr) << name;
        EXPECT_STREQ(error->message, "not opened as root") << name;
        g_clear_error(&error);
    }

    // The asynchronous form answers through its callback, with the failure.
    struct Outcome {
        bool done = false;
        gboolean launched = TRUE;
        GError* error = nullptr;
    } outcome;
    // The asynchronous call reports through its callback, so the main context is iterated until
    // the callback has stored the outcome.
    g_app_info_launch_default_for_uri_async(
        "file:///root", nullptr, nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            auto* out = static_cast<Outcome*>(data);
            out->launched = g_app_info_launch_default_for_uri_finish(result, &out->error);
            out->done = true;
        },
        &outcome);
    while (!outcome.done) {
        g_main_context_iteration(nullptr, TRUE);
    }
    EXPECT_FALSE(outcome.launched);
    ASSERT_NE(outcome.error, nullptr);
    EXPECT_STREQ(outcome.error->message, "not opened as root");
    g_clear_error(&outcome.error);
}

} // namespace
