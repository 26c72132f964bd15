// Reading the process's own files in its private temporary folder: links, FIFOs,
// foreign files, second names and paths that lead elsewhere are refused without
// blocking; a long file gives its last bytes.
#include "platform/private_temp_file.h"

#include <cerrno>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform_paths.h"
#include "tests/support/sandbox.h"

namespace {

class PrivateTempFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        temp_ = CPlatformPaths::TempFolder();
        ASSERT_FALSE(temp_.empty());
        dir_ = temp_ + "ptf-" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
        // The folder is removed before it is made, so links, FIFOs or files left by an interrupted
        // run cannot leak into a case. It is then set to mode 0700, because a case below shows
        // that a folder others can write makes the read fail with EPERM.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        ::chmod(dir_.c_str(), 0700);
        // outside_ is a file beyond the temporary folder that the link and climbing cases point
        // at. A refused read must never return its bytes.
        outside_ = CPlatformPaths::SystemPath("/etc/secret");
        WriteFileText(outside_, "outside bytes");
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string temp_;
    std::string dir_;
    std::string outside_;
};

TEST_F(PrivateTempFileTest, OnlyOwnRegularFilesBelowTheFolderAreRead) {
    // Each case makes its own entry and returns the path to read. It also states whether the read
    // succeeds and which errno it reports, which is 0 on success.
    struct Case {
        const char* what;
        std::function<std::string()> setUp; // returns the path to read
        bool reads;
        int error;
    };
    const Case cases[] = {
        {"plain file",
         [&] {
             WriteFileText(dir_ + "a.log", "abc");
             return dir_ + "a.log";
         },
         true, 0},
        {"missing", [&] { return dir_ + "none.log"; }, false, ENOENT},
        {"link to a file outside",
         [&] {
             // The link is the last component of the path. ELOOP shows that it is refused rather
             // than followed to outside_.
             std::filesystem::create_symlink(outside_, dir_ + "l.log");
             return dir_ + "l.log";
         },
         false, ELOOP},
        {"link to a folder on the way",
         [&] {
             // Here the link is a folder in the middle of the path, so the refusal also covers
             // links before the last component, again with ELOOP.
             std::filesystem::create_directory_symlink(std::filesystem::path(outside_).parent_path(), dir_ + "sub");
             return dir_ + "sub/secret";
         },
         false, ELOOP},
        {"fifo",
         [&] {
             ::mkfifo((dir_ + "f.log").c_str(), 0600);
             // Opening a FIFO for reading with no writer can block. The case expects an immediate
             // EINVAL, so a blocking open would hang the test instead of failing it.
             return dir_ + "f.log";
         },
         false, EINVAL},
        {"folder",
         [&] {
             std::filesystem::create_directory(dir_ + "d.log");
             return dir_ + "d.log";
         },
         false, EINVAL},
        {"climbing out", [&] { return dir_ + "../../../etc/secret"; }, false, EXDEV},
        {"outside the folder", [&] { return outside_; }, false, EXDEV},
        {"the folder itself", [&] { return temp_; }, false, EXDEV},
        {"second name of a file",
         [&] {
             WriteFileText(dir_ + "h1.log", "x");
             // After this call the file has two names and a link count of 2. Reading it through
             // h2.log is expected to fail with EMLINK.
             std::filesystem::create_hard_link(dir_ + "h1.log", dir_ + "h2.log");
             return dir_ + "h2.log";
         },
         false, EMLINK},
        {"folder others can write",
         [&] {
             // The file is the process's own, but its folder is made writable by everyone (0777).
             // The expected EPERM shows that the folder's mode is checked as well as the file's.
             std::filesystem::create_directory(dir_ + "open");
             ::chmod((dir_ + "open").c_str(), 0777);
             WriteFileText(dir_ + "open/x.log", "x");
             return dir_ + "open/x.log";
         },
         false, EPERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = c.setUp();
        // content starts as "stale" and error as -1, so the checks prove two things: the call
        // empties content on every failure, and it writes error on every path, including 0 on
        // success.
        std::string content = "stale";
        int error = -1;
        // The cap of 1 << 20 bytes is larger than every file here, so no case is cut short.
        EXPECT_EQ(ReadPrivateTempFile(path, 1 << 20, content, error), c.reads);
        EXPECT_EQ(error, c.error);
        if (!c.reads) {
            EXPECT_TRUE(content.empty());
        }
    }
}

TEST_F(PrivateTempFileTest, AnotherUsersFileIsRefused) {
    // Giving the file to another uid needs chown, which an unprivileged process may not do.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving a file away needs root";
    }
    WriteFileText(dir_ + "foreign.log", "x");
    // Only the owner changes; the file's place and mode stay as before, so the EPERM comes from
    // ownership alone.
    ASSERT_EQ(::chown((dir_ + "foreign.log").c_str(), 65534, 65534), 0);
    std::string content;
    int error = 0;
    EXPECT_FALSE(ReadPrivateTempFile(dir_ + "foreign.log", 1024, content, error));
    EXPECT_EQ(error, EPERM);
}

TEST_F(PrivateTempFileTest, ALongFileGivesItsLastBytes) {
    std::string text;
    // The lines take 10×7 + 90×8 + 900×9 = 8890 bytes in all.
    for (int i = 0; i < 1000; ++i) {
        text += "line " + std::to_string(i) + "\n";
    }
    WriteFileText(dir_ + "long.log", text);
    std::string content;
    int error = -1;
    ASSERT_TRUE(ReadPrivateTempFile(dir_ + "long.log", 100, content, error));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(content, text.substr(text.size() - 100));
    // A cap equal to the file size returns the whole text, so the cap counts as inclusive.
    ASSERT_TRUE(ReadPrivateTempFile(dir_ + "long.log", text.size(), content, error));
    EXPECT_EQ(content, text);
}

} // namespace
