// Checks a downloaded package by size and by MD5 digest, the digest retried with
// growing pauses and one re-flush, because a fresh file may still be settling.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

class CPackageReader;

namespace ns_ZOR {

// What a loud check reports to its task.
struct VerifyReporter {
    std::function<void(int kind, int code)> fileError;       // kEventFileError
    std::function<void(const std::string& md5)> md5Computed; // kEventFileMd5 (first computation)
    std::function<void()> md5Matched;                        // kEventMd5Matched
};

class CPackageVerifier {
public:
    // expectedMd5 as handed to the task; it is upper-cased here.
    explicit CPackageVerifier(const std::string& expectedMd5);

    // True when the file is exactly expectedSize bytes. Loud: a mismatch reports
    // (kind 4) and sets result to 12, with its log line.
    bool CheckSize(const std::string& path, std::int64_t expectedSize, bool loud, const VerifyReporter* reporter,
                   int& result);

    // True when the file's upper-cased digest occurs in the expected text; up to
    // five tries (pauses 0, 300, 600, 900, 1200 ms) and a re-flush with 1000 ms.
    // A final failure sets result to 11. Expected texts shorter than 3 fail at once.
    bool CheckMd5(const std::string& path, bool loud, const VerifyReporter* reporter, int& result);

    // A digest for the first try that is cheaper than reading the whole file (the
    // task hashed most of it while it arrived); an empty answer, and every later
    // try, read the file.
    void SetFirstDigest(std::function<std::string()> firstDigest) { firstDigest_ = std::move(firstDigest); }

    const std::string& ExpectedMd5() const { return expected_; }

    // Opens the finished package read-only (never through a symbolic link) and
    // checks its size and digest on that same descriptor, which reader then keeps:
    // whatever happens to the path afterwards, the verified bytes are what a later
    // run from the descriptor executes. False (reader closed) on any mismatch or
    // error, or when no digest is expected.
    bool OpenVerified(const std::string& path, std::int64_t expectedSize, CPackageReader& reader);

    // Replaces the pause between digest tries (default: EngineSleepMs), so a test
    // can see every pause without waiting for it.
    void SetSleep(std::function<void(std::int64_t ms)> sleep);

private:
    std::string expected_;
    std::function<void(std::int64_t ms)> sleep_;
    std::function<std::string()> firstDigest_;
};

} // namespace ns_ZOR
