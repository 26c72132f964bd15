// The staging file against damaged and hostile files at its path: links, a
// FIFO, a folder, another owner's file, binary bytes, cut lines, huge files.
#include "analytics/client/staging_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/sandbox.h"

using namespace qm_analytics;
using namespace std::string_literals;

namespace {

class StagingFileTest : public testing::Test {
protected:
    CSandbox sandbox_{false};
    std::string path_ = sandbox_.Path("zel_analytics");
    std::string victim_ = sandbox_.Path("victim");
    const std::string victimText_ = "{\"planted\":1}\r\n";
};

} // namespace

TEST_F(StagingFileTest, KeepsOnlyRecordLinesWhateverElseTheFileHolds) {
    struct Case {
        const char* name;
        std::string content;
        std::deque<std::string> records;
    };
    const Case cases[] = {
        {"missing file", "", {}},
        {"line ends", "{\"a\":1}\r\n{\"b\":2}\n{\"c\":3}\r\n", {"{\"a\":1}", "{\"b\":2}", "{\"c\":3}"}},
        {"last line without its end", "{\"a\":1}\r\n{\"b\":2}", {"{\"a\":1}", "{\"b\":2}"}},
        {"last line cut short", "{\"a\":1}\r\n{\"b\":2,\"c\":\"hal", {"{\"a\":1}"}},
        {"not a record", "{\r\n}\r\n {\"a\":1}\r\n{\"a\":1} \r\n{\"a\":1}\r\r\n{}\r\n", {"{}"}},
        {"binary bytes",
         "\0\0\xFF\xFE\r\n{\"a\":\"\xFF\"}\r\n{\"b\":\0}\r\n{\"c\":\"\xC3\xA4\"}\r\n\x1B[2J\n"s,
         {"{\"c\":\"\xC3\xA4\"}"}},
        {"raw tab", "{\"a\":\"\t\"}\r\n{\"b\":1}\r\n", {"{\"b\":1}"}},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(path_);
        if (std::string(c.name) != "missing file") {
            WriteFileText(path_, c.content);
        }
        EXPECT_EQ(CStagingFile(path_).Read(100), c.records) << c.name;
    }
}

TEST_F(StagingFileTest, KeepsTheNewestRecordsThatFitAndSkipsOverlongLinesInHugeFiles) {
    {
        std::ofstream out(path_, std::ios::binary);
        for (int n = 0; n < 20000; ++n) {
            out << "{\"n\":" << n << "}\r\n";
        }
        // A line far longer than a record can be, then a record after it.
        out << '{' << std::string(3 * CStagingFile::kMaxLineBytes, 'x') << "}\r\n";
        out << "{\"after\":1}\r\n";
    }
    std::deque<std::string> expected;
    for (int n = 19997; n < 20000; ++n) {
        expected.push_back("{\"n\":" + std::to_string(n) + "}");
    }
    expected.push_back("{\"after\":1}");
    EXPECT_EQ(CStagingFile(path_).Read(4), expected);

    // A line of exactly the limit is still a record.
    const std::string longest = "{\"v\":\"" + std::string(CStagingFile::kMaxLineBytes - 8, 'y') + "\"}";
    ASSERT_EQ(longest.size(), CStagingFile::kMaxLineBytes);
    WriteFileText(path_, longest + "\r\n" + "{" + longest + "}\r\n");
    EXPECT_EQ(CStagingFile(path_).Read(100), std::deque<std::string>{longest});

    // A sparse file of 256 MiB of zero bytes with no line end, then a record:
    // streamed past without keeping the zeros.
    { std::ofstream out(path_, std::ios::binary | std::ios::trunc); }
    std::filesystem::resize_file(path_, std::uintmax_t(256) << 20);
    {
        std::ofstream out(path_, std::ios::binary | std::ios::app);
        out << "\n{\"end\":1}\r\n";
    }
    EXPECT_EQ(CStagingFile(path_).Read(100), std::deque<std::string>{"{\"end\":1}"});
}

TEST_F(StagingFileTest, NeverReadsThroughALinkOrFromAnythingButOwnRegularFiles) {
    WriteFileText(victim_, victimText_);

    std::filesystem::create_symlink(victim_, path_);
    EXPECT_TRUE(CStagingFile(path_).Read(100).empty());
    std::filesystem::remove(path_);

    // A FIFO with no writer: open must not wait for one.
    ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
    EXPECT_TRUE(CStagingFile(path_).Read(100).empty());
    std::filesystem::remove(path_);

    std::filesystem::create_directory(path_);
    EXPECT_TRUE(CStagingFile(path_).Read(100).empty());
    EXPECT_FALSE(CStagingFile(path_).Write({"{\"a\":1}"}));
    std::filesystem::remove(path_);

    if (::geteuid() == 0) {
        WriteFileText(path_, victimText_);
        ASSERT_EQ(::chown(path_.c_str(), 65534, 65534), 0);
        EXPECT_TRUE(CStagingFile(path_).Read(100).empty());
    }
}

TEST_F(StagingFileTest, WritingReplacesWhateverIsAtThePathAndNeverWritesThroughALink) {
    WriteFileText(victim_, victimText_);
    const CStagingFile staging(path_);
    const std::deque<std::string> records = {"{\"a\":1}", "{\"b\":2}"};

    auto checkWritten = [&](const char* what) {
        EXPECT_FALSE(std::filesystem::is_symlink(path_)) << what;
        EXPECT_EQ(ReadFileText(path_), "{\"a\":1}\r\n{\"b\":2}\r\n") << what;
        struct stat st {};
        ASSERT_EQ(::lstat(path_.c_str(), &st), 0) << what;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << what;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << what;
        EXPECT_EQ(ReadFileText(victim_), victimText_) << what;
    };

    std::filesystem::create_symlink(victim_, path_);
    ASSERT_TRUE(staging.Write(records));
    checkWritten("symbolic link at the path");

    std::filesystem::remove(path_);
    ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
    ASSERT_TRUE(staging.Write(records));
    checkWritten("FIFO at the path");

    // Links planted under the temporary name an earlier version used (the
    // path, ".tmp" and the process id) are left alone as well.
    std::filesystem::remove(path_);
    const std::string guessed = path_ + ".tmp" + std::to_string(::getpid());
    std::filesystem::create_hard_link(victim_, guessed);
    ASSERT_TRUE(staging.Write(records));
    checkWritten("hard link at a guessable temporary name");
    std::filesystem::remove(guessed);
    std::filesystem::create_symlink(victim_, guessed);
    ASSERT_TRUE(staging.Write(records));
    checkWritten("symbolic link at a guessable temporary name");

    // An existing file with wider permissions is replaced by a private one;
    // truncating leaves an empty private file.
    std::filesystem::remove(guessed);
    WriteFileText(path_, "old\r\n");
    ::chmod(path_.c_str(), 0666);
    ASSERT_TRUE(staging.Truncate());
    EXPECT_EQ(ReadFileText(path_), "");
    struct stat st {};
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // No temporary file is left behind.
    std::size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(sandbox_.Root())) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 2u); // the staging file and the victim
}
