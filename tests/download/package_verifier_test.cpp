// Package verification: the size check, digest matching rules, the retried digest
// of a file that is still settling and the last re-flush, checked in the log.
#include "download/package_verifier.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <thread>
#include <unistd.h>

#include "common/md5.h"
#include "common/path_utils.h"
#include "common/simple_log.h"
#include "download/download_types.h"
#include "platform/package_reader.h"
#include "tests/support/log_tail.h"
#include "tests/support/sandbox.h"
#include "tests/support/scoped_env.h"

namespace ns_ZOR {
namespace {

// What a loud check reported.
struct CReports {
    // fileErrors receives (kind, code) pairs from the reporter's first callback, digests receives
    // each reported digest, and matched counts match reports.
    std::vector<std::pair<int, int>> fileErrors;
    std::vector<std::string> digests;
    int matched = 0;
    // The three callbacks capture this, so a CReports must stay where it was built. A copy's
    // reporter would still write into the original.
    VerifyReporter reporter{[this](int kind, int code) { fileErrors.emplace_back(kind, code); },
                            [this](const std::string& md5) { digests.push_back(md5); }, [this] { ++matched; }};
};

std::string Upper(std::string text) {
    // Each byte is cast to unsigned char before std::toupper, since a negative char value there is
    // undefined behaviour.
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

// Replaces a file in one step, so a digest reads either the old or the new bytes.
void ReplaceFile(const std::string& path, const std::string& bytes) {
    // The ".next" sibling sits in the same directory, so std::rename replaces the path without a
    // moment when it names a partial file.
    WriteFileText(path + ".next", bytes);
    std::rename((path + ".next").c_str(), path.c_str());
}

// If result still equals this after a call, the verifier did not write it.
constexpr int kUntouched = -7;

// Only an exact size passes; shorter, longer and missing files all fail. A missing file is logged
// as local size 0, and only a loud check writes the result, reports and logs.
TEST(PackageVerifier, SizeMustMatchExactly) {
    CSandbox sandbox(false);
    WriteFileText(sandbox.Path("five"), "12345");
    struct Case {
        const char* name;
        const char* file;
        std::int64_t expected;
        bool loud;
        bool ok;
        const char* line; // the loud failure's log line, or nullptr
    };
    const Case cases[] = {
        {"exact size", "five", 5, true, true, nullptr},
        {"file too short, loud", "five", 10, true, false,
         "[ERROR] multi, check file size incorrect! local_size=[5], dst_size=[10]"},
        {"file too long, loud", "five", 4, true, false,
         "[ERROR] multi, check file size incorrect! local_size=[5], dst_size=[4]"},
        {"missing file, loud", "missing", 5, true, false,
         "[ERROR] multi, check file size incorrect! local_size=[0], dst_size=[5]"},
        {"file too short, silent", "five", 10, false, false, nullptr},
    };
    for (const Case& c : cases) {
        CLogTail log;
        CReports reports;
        int result = kUntouched;
        // CheckSize does not use the expected digest, so an empty one is enough here.
        CPackageVerifier verifier("");
        EXPECT_EQ(verifier.CheckSize(sandbox.Path(c.file), c.expected, c.loud, &reports.reporter, result), c.ok)
            << c.name;
        // Only a loud failure sets kResultFileSizeError and reports exactly one size error, with
        // code 0.
        const bool reported = !c.ok && c.loud;
        EXPECT_EQ(result, reported ? kResultFileSizeError : kUntouched) << c.name;
        using FileErrors = std::vector<std::pair<int, int>>;
        EXPECT_EQ(reports.fileErrors, (reported ? FileErrors{{kFileErrorSize, 0}} : FileErrors{})) << c.name;
        if (c.line != nullptr) {
            EXPECT_NE(log.Text().find(c.line), std::string::npos) << c.name;
        } else {
            // A passing or silent check must leave no size line in the log.
            EXPECT_EQ(log.Text().find("check file size"), std::string::npos) << c.name;
        }
    }
}

TEST(PackageVerifier, DigestMustOccurInTheExpectedText) {
    CSandbox sandbox(false);
    // Scales the pauses between digest tries down, so the cases that fail all five tries stay
    // quick.
    CScopedEnv scale("ZEL_TIME_SCALE", "0.001");
    const std::string path = sandbox.Path("package.bin");
    WriteFileText(path, "package bytes");
    const std::string digest = Upper(Md5OfFile(path));
    const std::string other = Upper(Md5OfBuffer("other bytes", 11));
    // The file's digest is 32 hex characters; the cases build their expected texts from it.
    ASSERT_EQ(digest.size(), 32u);
    struct Case {
        const char* name;
        std::string expected;
        const char* file;
        bool ok;
        bool checked; // false: refused before any digest
    };
    // The expected text may be in either case and may list several digests separated by commas,
    // and the file's digest only has to occur in it. A three-character text is still checked and
    // fails, while texts shorter than three characters are refused before any digest is taken.
    const Case cases[] = {
        {"upper case", digest, "package.bin", true, true},
        {"lower case", Md5OfFile(path), "package.bin", true, true},
        {"first of two", digest + "," + other, "package.bin", true, true},
        {"second of two", other + "," + Md5OfFile(path), "package.bin", true, true},
        {"another digest", other, "package.bin", false, true},
        {"three characters", "ABC", "package.bin", false, true},
        // A file that cannot be read has no digest, and no digest matches nothing.
        {"unreadable file", digest, "missing.bin", false, true},
        {"two characters", "AB", "package.bin", false, false},
        {"empty", "", "package.bin", false, false},
    };
    for (const Case& c : cases) {
        CLogTail log;
        CReports reports;
        int result = kUntouched;
        CPackageVerifier verifier(c.expected);
        // The verifier keeps the expected text upper-cased; for example "ab12" would be kept as
        // "AB12".
        EXPECT_EQ(verifier.ExpectedMd5(), Upper(c.expected)) << c.name;
        EXPECT_EQ(verifier.CheckMd5(sandbox.Path(c.file), true, &reports.reporter, result), c.ok) << c.name;
        // result is written only when a digest was actually compared and failed; a refused text
        // leaves it alone.
        EXPECT_EQ(result, c.ok || !c.checked ? kUntouched : kResultMd5Failed) << c.name;
        EXPECT_EQ(reports.matched, c.ok ? 1 : 0) << c.name;
        if (!c.checked) {
            EXPECT_TRUE(reports.digests.empty()) << c.name;
            EXPECT_EQ(log.Text().find("md5"), std::string::npos) << c.name;
            continue;
        }
        // An unreadable file is reported with an empty digest, and that is the only digest
        // reported.
        const bool readable = std::string(c.file) == "package.bin";
        EXPECT_EQ(reports.digests, std::vector<std::string>{readable ? digest : ""}) << c.name;
        if (c.ok) {
            // A match on the first try logs retry=[0] and no warnings at all.
            EXPECT_EQ(log.Count("[INFO] multi, check md5 ok .  retry=[0], file_md5=[" + digest + "]."), 1) << c.name;
            EXPECT_EQ(log.Count("[WARN]"), 0) << c.name;
        } else {
            // A failing check logs five warnings, one per try, then a single final error.
            EXPECT_EQ(log.Count("[WARN] multi, check md5 failed! retry="), 5) << c.name;
            EXPECT_EQ(log.Count("[ERROR] multi, check md5 failed after all retries!"), 1) << c.name;
        }
    }
}

TEST(PackageVerifier, SilentCheckReportsNothingButStillFails) {
    CSandbox sandbox(false);
    CScopedEnv scale("ZEL_TIME_SCALE", "0.001");
    const std::string path = sandbox.Path("package.bin");
    WriteFileText(path, "package bytes");
    CReports reports;
    int result = kUntouched;
    EXPECT_TRUE(CPackageVerifier(Md5OfFile(path)).CheckMd5(path, false, &reports.reporter, result));
    // In silent mode a failure still returns false and sets kResultMd5Failed, but nothing reaches
    // the reporter. The last call shows that a null reporter is accepted in loud mode.
    EXPECT_FALSE(CPackageVerifier(std::string(32, 'F')).CheckMd5(path, false, &reports.reporter, result));
    EXPECT_EQ(result, kResultMd5Failed);
    EXPECT_TRUE(reports.digests.empty());
    EXPECT_EQ(reports.matched, 0);
    EXPECT_FALSE(CPackageVerifier(std::string(32, 'F')).CheckMd5(path, true, nullptr, result)); // no reporter
}

TEST(PackageVerifier, ASettlingFileMatchesOnTheThirdTry) {
    CSandbox sandbox(false);
    // Passing nullptr unsets the variable, so the unscaled pauses apply and the replacing thread
    // has 600 ms to act.
    CScopedEnv scale("ZEL_TIME_SCALE", nullptr); // the real pauses: 300 ms, then 600 ms
    const std::string path = sandbox.Path("package.bin");
    const std::string rightBytes = "the finished package";
    WriteFileText(path, "the package still in flight");
    const std::string early = Upper(Md5OfFile(path));
    const std::string right = Upper(Md5OfBuffer(rightBytes.data(), rightBytes.size()));

    CLogTail log;
    CReports reports;
    // The right bytes arrive during the pause before the third try.
    std::thread settle([&] {
        // The announcement of try 2 precedes its 600 ms pause. Replacing the file then means tries
        // 0 and 1 read the early bytes and try 2 reads the right ones.
        if (log.WaitFor("[INFO] multi, check md5 retry=[2/5], delay=[600]ms.", 20000)) {
            ReplaceFile(path, rightBytes);
        }
    });
    int result = kUntouched;
    const bool ok = CPackageVerifier(right).CheckMd5(path, true, &reports.reporter, result);
    settle.join();

    EXPECT_TRUE(ok);
    EXPECT_EQ(result, kUntouched);
    // Only the first try's digest is reported, even though the match came later, on other bytes.
    EXPECT_EQ(reports.digests, std::vector<std::string>{early});
    EXPECT_EQ(reports.matched, 1);
    const std::string warning =
        "[WARN] multi, check md5 failed! retry=[%d/5], file_md5=[" + early + "], expected=[" + right + "].";
    // Fills %d with 0 and then 1, to check that each failed try warned exactly once with the early
    // digest.
    for (const char* attempt : {"0", "1"}) {
        std::string line = warning;
        line.replace(line.find("%d"), 2, attempt);
        EXPECT_EQ(log.Count(line), 1) << attempt;
    }
    EXPECT_EQ(log.Count("[WARN]"), 2);
    EXPECT_EQ(log.Count("[INFO] multi, check md5 retry=[1/5], delay=[300]ms."), 1);
    EXPECT_EQ(log.Count("[INFO] multi, check md5 retry=[2/5], delay=[600]ms."), 1);
    // Exactly two retry announcements are expected, because the match on try 2 ends the loop.
    EXPECT_EQ(log.Count("check md5 retry=["), 2);
    EXPECT_EQ(log.Count("[INFO] multi, check md5 ok .  retry=[2], file_md5=[" + right + "]."), 1);
}

// With scale 0.5 the pause after the re-flush is long enough for the thread to replace the file.
// With 0.001 the file never changes or never exists.
TEST(PackageVerifier, ReflushIsTheLastResort) {
    CSandbox sandbox(false);
    const std::string rightBytes = "the finished package";
    const std::string right = Upper(Md5OfBuffer(rightBytes.data(), rightBytes.size()));
    struct Case {
        const char* name;
        const char* scale;
        bool exists;
        bool settlesAfterReflush; // the right bytes arrive in the pause after the re-flush
        bool ok;
    };
    const Case cases[] = {
        {"settles after the re-flush", "0.5", true, true, true},
        {"never settles", "0.001", true, false, false},
        {"cannot be opened", "0.001", false, false, false},
    };
    for (const Case& c : cases) {
        const std::string path = sandbox.Path("package.bin");
        // Clears what the previous case left, so the missing-file case really starts without a
        // file.
        std::remove(path.c_str());
        if (c.exists) {
            WriteFileText(path, "the package still in flight");
        }
        CScopedEnv scale("ZEL_TIME_SCALE", c.scale);
        CLogTail log;
        std::thread settle([&] {
            if (c.settlesAfterReflush &&
                log.WaitFor("[WARN] multi, all retries failed, try flush file buffers again.", 20000)) {
                ReplaceFile(path, rightBytes);
            }
        });
        int result = kUntouched;
        const bool ok = CPackageVerifier(right).CheckMd5(path, false, nullptr, result);
        settle.join();

        EXPECT_EQ(ok, c.ok) << c.name;
        EXPECT_EQ(result, c.ok ? kUntouched : kResultMd5Failed) << c.name;
        EXPECT_EQ(log.Count("[WARN] multi, check md5 failed! retry="), 5) << c.name;
        EXPECT_EQ(log.Count("[INFO] multi, check md5 retry=[4/5], delay=[1200]ms."), 1) << c.name;
        EXPECT_EQ(log.Count("[WARN] multi, all retries failed, try flush file buffers again."), 1) << c.name;
        // A re-flush is logged as done only when the file exists; a missing file gets the
        // announcement but no flush.
        EXPECT_EQ(log.Count("[INFO] multi, re-flush file buffers ok, cost=["), c.exists ? 1 : 0) << c.name;
        EXPECT_EQ(log.Count("[INFO] multi, check md5 ok after re-flush, file_md5=[" + right + "]."), c.ok ? 1 : 0)
            << c.name;
        EXPECT_EQ(log.Count("[ERROR] multi, check md5 still failed after re-flush!"), c.exists && !c.ok ? 1 : 0)
            << c.name;
        // Every failing case ends with the same final error, whether or not a re-flush ran.
        EXPECT_EQ(log.Count("[ERROR] multi, check md5 failed after all retries!"), c.ok ? 0 : 1) << c.name;
        // The re-flush comes only after the fifth digest.
        const std::string text = log.Text();
        EXPECT_LT(text.find("retry=[4/5], file_md5="), text.find("all retries failed")) << c.name;
    }
}

// SetSleep swaps the real pauses for a recorder, so the test takes no time and sees exact
// durations. The four tries' pauses grow by 300 ms each, 300, 600, 900 and 1200, and 1000 ms
// follows the re-flush only when the file could be opened.
TEST(PackageVerifier, EveryPauseBetweenDigestsIsTakenInFull) {
    CSandbox sandbox(false);
    struct Case {
        const char* name;
        bool exists;
        std::vector<std::int64_t> pauses;
    };
    const Case cases[] = {
        {"never matches: four growing pauses and the one after the re-flush", true, {300, 600, 900, 1200, 1000}},
        {"cannot be opened: no re-flush, no pause after it", false, {300, 600, 900, 1200}},
    };
    for (const Case& c : cases) {
        const std::string path = sandbox.Path("package.bin");
        std::remove(path.c_str());
        if (c.exists) {
            WriteFileText(path, "never the expected bytes");
        }
        CPackageVerifier verifier("0123456789ABCDEF0123456789ABCDEF");
        std::vector<std::int64_t> pauses;
        verifier.SetSleep([&pauses](std::int64_t ms) { pauses.push_back(ms); });
        int result = kUntouched;
        EXPECT_FALSE(verifier.CheckMd5(path, false, nullptr, result)) << c.name;
        EXPECT_EQ(result, kResultMd5Failed) << c.name;
        EXPECT_EQ(pauses, c.pauses) << c.name;
    }
}

// OpenVerified must refuse a wrong digest, a wrong size, an empty digest, a symbolic link and a
// missing file. On success, the reader keeps the bytes that were verified even after the path is
// replaced.
TEST(PackageVerifier, AVerifiedOpenKeepsTheBytesItCheckedWhateverHappensToThePath) {
    CSandbox sandbox(false);
    const std::string bytes = "#!/bin/sh\necho the verified installer\n";
    const std::string md5 = Md5OfBuffer(bytes.data(), bytes.size());
    const std::string path = sandbox.Path("setup.sh");
    const std::string other = sandbox.Path("other.sh");
    WriteFileText(other, "#!/bin/sh\necho something else\n");
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::int64_t size;
        std::string expected;
        bool ok;
    };
    // Removes whatever the previous case left at the path, including the renamed-in other file or
    // a link, before writing the bytes.
    const auto asFile = [&] {
        std::filesystem::remove(path);
        WriteFileText(path, bytes);
    };
    const Case cases[] = {
        {"matching file", asFile, static_cast<std::int64_t>(bytes.size()), md5, true},
        {"wrong digest", asFile, static_cast<std::int64_t>(bytes.size()), std::string(32, 'A'), false},
        {"wrong size", asFile, static_cast<std::int64_t>(bytes.size()) + 1, md5, false},
        {"no digest to check", asFile, static_cast<std::int64_t>(bytes.size()), "", false},
        {"a symbolic link to matching bytes",
         [&] {
             std::filesystem::remove(path);
             WriteFileText(sandbox.Path("real.sh"), bytes);
             std::filesystem::create_symlink(sandbox.Path("real.sh"), path);
         },
         static_cast<std::int64_t>(bytes.size()), md5, false},
        {"missing", [&] { std::filesystem::remove(path); }, static_cast<std::int64_t>(bytes.size()), md5, false},
    };
    for (const Case& c : cases) {
        c.prepare();
        CPackageReader reader;
        EXPECT_EQ(CPackageVerifier(c.expected).OpenVerified(path, c.size, reader), c.ok) << c.name;
        EXPECT_EQ(reader.IsOpen(), c.ok) << c.name;
        if (!c.ok) {
            continue;
        }
        // The path now names other bytes; the descriptor still reads the verified ones.
        std::filesystem::rename(other, path);
        std::string read(bytes.size(), '\0');
        int error = 0;
        EXPECT_TRUE(reader.ReadAt(0, read.data(), static_cast<std::int64_t>(read.size()), error)) << c.name;
        EXPECT_EQ(read, bytes) << c.name;
        // A read at offset equal to the verified size fails, so nothing beyond the checked bytes
        // can be read.
        EXPECT_FALSE(reader.ReadAt(static_cast<std::int64_t>(bytes.size()), read.data(), 1, error)) << "past the end";
        // Release hands the descriptor to the caller, leaving the reader closed, so the test must
        // close it itself.
        const int fd = reader.Release();
        EXPECT_GE(fd, 0);
        EXPECT_FALSE(reader.IsOpen());
        EXPECT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC) << "children never inherit it";
        ::close(fd);
        // Restores the other file that the rename consumed, so the next successful case can rename
        // it again.
        WriteFileText(other, "#!/bin/sh\necho something else\n");
    }
}

} // namespace
} // namespace ns_ZOR
