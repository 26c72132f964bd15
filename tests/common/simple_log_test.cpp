// The log family: rotation names, the five-file purge, the line format, and
// writers on many threads.
#include "common/simple_log.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>
#include <thread>
#include <utime.h>

#include "platform/local_clock.h"
#include "tests/support/sandbox.h"

namespace {

// Today's local date as YYYY-MM-DD, the form used in rotated file names.
std::string Today() {
    const LocalDateTime now = LocalNow();
    char text[32];
    std::snprintf(text, sizeof(text), "%4d-%02d-%02d", now.year, now.month, now.day);
    return text;
}

// Sets both access and modification time to the given epoch seconds, so the purge's ordering by
// time is under the test's control.
void SetModifyTime(const std::string& path, std::int64_t seconds) {
    utimbuf times{static_cast<time_t>(seconds), static_cast<time_t>(seconds)};
    ASSERT_EQ(::utime(path.c_str(), &times), 0);
}

// Sorted so comparisons do not depend on directory iteration order.
std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Packs the variadic arguments into a va_list for simpleLog::Write.
void WriteLine(simpleLog& log, const char* format, ...) {
    va_list args;
    va_start(args, format);
    log.Write(format, args);
    va_end(args);
}

// One run of the program: the logger opens (rotating) and writes a line.
void RunProgram(const std::string& path, const char* line) {
    simpleLog log(path);
    log.Open();
    WriteLine(log, "%s", line);
}

TEST(SimpleLog, RunsOfOneDayTakeTheNextFreeDatedName) {
    CSandbox sandbox;
    const std::string folder = sandbox.Path("logs/");
    std::filesystem::create_directories(folder);
    const std::string path = folder + "qmZEL.log";

    RunProgram(path, "first"); // nothing to rotate yet
    EXPECT_EQ(FilesIn(folder), std::vector<std::string>{"qmZEL.log"});
    // Each Open after the first moves the old base file to the first free dated name: _<day>
    // first, then _<day>_1. So "first" lands in the plain dated file, "second" in _1, and the base
    // holds only the latest run.
    RunProgram(path, "second");
    RunProgram(path, "third");
    const std::string day = Today();
    EXPECT_EQ(FilesIn(folder),
              (std::vector<std::string>{"qmZEL.log", "qmZEL_" + day + ".log", "qmZEL_" + day + "_1.log"}));
    EXPECT_NE(ReadFileText(folder + "qmZEL_" + day + ".log").find("first"), std::string::npos);
    EXPECT_NE(ReadFileText(folder + "qmZEL_" + day + "_1.log").find("second"), std::string::npos);
    // A fourth run takes _2, and the base file is started fresh, so "third" is no longer in it.
    RunProgram(path, "fourth");
    EXPECT_TRUE(std::filesystem::exists(folder + "qmZEL_" + day + "_2.log"));
    EXPECT_NE(ReadFileText(path).find("fourth"), std::string::npos);
    EXPECT_EQ(ReadFileText(path).find("third"), std::string::npos);
}

TEST(SimpleLog, PurgeKeepsTheFiveNewestOfTheFamily) {
    CSandbox sandbox;
    const std::string folder = sandbox.Path("logs/");
    const std::string names[] = {"qmZEL_2024-01-01.log", "qmZEL_2024-01-02.log", "qmZEL_2024-01-03.log",
                                 "qmZEL_2024-01-04.log", "qmZEL_2024-01-05.log", "qmZEL copy.log",
                                 "qmZEL.log"};
    // Times rise a minute per file, so list order is age order: the first dated file is the oldest
    // and qmZEL.log the newest.
    std::int64_t time = 1700000000;
    for (const std::string& name : names) {
        WriteFileText(folder + name, name);
        SetModifyTime(folder + name, time);
        time += 60;
    }
    // other.log is older than every family file and qmForkZEL.log does not start with "qmZEL", so
    // neither may be purged.
    WriteFileText(folder + "other.log", "not of the family");
    WriteFileText(folder + "qmForkZEL.log", "another family");
    SetModifyTime(folder + "other.log", 1000);

    // Open first renames qmZEL.log to today's name, leaving seven family files; the purge then
    // deletes the two oldest. Five family files plus the two others make the seven counted.
    simpleLog log(folder + "qmZEL.log");
    log.Open();
    const auto files = FilesIn(folder);
    // The two oldest went; the rest stayed, the current file moved to today's name.
    EXPECT_FALSE(std::filesystem::exists(folder + "qmZEL_2024-01-01.log"));
    EXPECT_FALSE(std::filesystem::exists(folder + "qmZEL_2024-01-02.log"));
    EXPECT_TRUE(std::filesystem::exists(folder + "qmZEL_2024-01-03.log"));
    EXPECT_TRUE(std::filesystem::exists(folder + "qmZEL copy.log")); // the name holds base and extension
    EXPECT_TRUE(std::filesystem::exists(folder + "qmZEL_" + Today() + ".log"));
    EXPECT_TRUE(std::filesystem::exists(folder + "other.log"));
    EXPECT_TRUE(std::filesystem::exists(folder + "qmForkZEL.log"));
    EXPECT_FALSE(std::filesystem::exists(folder + "qmZEL.log"));
    EXPECT_EQ(files.size(), 7u);
}

TEST(SimpleLog, FilesOfTheSameSecondCountOnceInThePurge) {
    CSandbox sandbox;
    const std::string folder = sandbox.Path("logs/");
    for (int i = 0; i < 7; ++i) {
        const std::string name = folder + "qmZEL_old" + std::to_string(i) + ".log";
        WriteFileText(name, "x");
        // Files 0 to 2 get 1700000000; files 3 to 6 get 1700000003 to 1700000006.
        SetModifyTime(name, 1700000000 + (i < 3 ? 0 : i)); // three share one second
    }
    simpleLog log(folder + "qmZEL.log");
    log.Open();
    // Five distinct times remain among seven files, so nothing is deleted.
    EXPECT_EQ(FilesIn(folder).size(), 7u);
}

// Eight threads share one logger. Every line must match the full pattern, so none is torn or
// interleaved, and the count of 1600 shows none were lost.
TEST(SimpleLog, LineFormatAndThreads) {
    CSandbox sandbox;
    const std::string path = sandbox.Path("qmZEL.log");
    simpleLog log(path);
    log.Open();
    constexpr int kThreads = 8;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&log, t] {
            for (int i = 0; i < kLines; ++i) {
                WriteLine(log, "[INFO] multi, task_id=[%d] line=[%d] %s", t, i, std::string(100, 'x').c_str());
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // Bracketed date and time with a one- or two-digit hour, then a number and " - ", then the
    // message exactly as written.
    const std::regex line(R"(\[\d{4}-\d{2}-\d{2} \d{1,2}:\d{2}:\d{2}\] \d+ - \[INFO\] multi, task_id=\[\d\] )"
                          R"(line=\[\d+\] x{100})");
    std::istringstream in(ReadFileText(path));
    int count = 0;
    for (std::string text; std::getline(in, text); ++count) {
        ASSERT_TRUE(std::regex_match(text, line)) << text;
    }
    EXPECT_EQ(count, kThreads * kLines);
}

TEST(SimpleLog, HourHasNoLeadingZero) {
    // The prefix is the one place the format is fixed by hand; check it on a line.
    CSandbox sandbox;
    simpleLog log(sandbox.Path("qmZEL.log"));
    log.Open();
    WriteLine(log, "[INFO] x");
    const std::string text = ReadFileText(sandbox.Path("qmZEL.log"));
    const LocalDateTime now = LocalNow();
    char expected[32];
    // For hour 9 this searches " 9:", which a zero-padded " 09:" would not contain.
    std::snprintf(expected, sizeof(expected), " %d:", now.hour);
    EXPECT_NE(text.find(expected), std::string::npos) << text;
}

TEST(SimpleLog, UnwritableFileDropsLinesAndGoesOn) {
    CSandbox sandbox;
    const std::string path = sandbox.Path("qmZEL.log");
    // The log path is a folder, so every write fails; the test only needs Open and Write to return
    // without crashing, for this logger and for one with an empty path.
    std::filesystem::create_directories(path); // a folder where the file should be
    simpleLog log(path);
    log.Open();
    WriteLine(log, "[INFO] dropped");
    simpleLog empty("");
    empty.Open();
    WriteLine(empty, "[INFO] dropped too");
    // Rotation renames by name alone, so the folder itself is moved to today's dated name.
    EXPECT_TRUE(std::filesystem::is_directory(sandbox.Path("qmZEL_" + Today() + ".log"))); // rotated as a name
}

} // namespace
