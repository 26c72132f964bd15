// Size and MD5 checks of a downloaded package, the digest retried with growing
// pauses and a last re-flush before it is given up.
#include "download/package_verifier.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <vector>

#include "common/md5.h"
#include "common/simple_log.h"
#include "download/download_types.h"
#include "platform/download_support.h"
#include "platform/package_reader.h"

namespace ns_ZOR {

namespace {

// Attempt i waits kRetryPauseMs[i] first and attempt 0 never waits, so the pauses before the
// re-flush add up to 300 + 600 + 900 + 1200 = 3000 ms.
constexpr int kMd5Tries = 5;
constexpr int kRetryPauseMs[kMd5Tries] = {0, 300, 600, 900, 1200};
constexpr int kReflushPauseMs = 1000;

// Only ASCII a-z change; the expected text and every digest pass through here, so hex of either
// case compares equal.
std::string UpperAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

std::string FileDigest(const std::string& path) {
    return UpperAscii(Md5OfFile(path));
}

} // namespace

CPackageVerifier::CPackageVerifier(const std::string& expectedMd5)
    : expected_(UpperAscii(expectedMd5)), sleep_([](std::int64_t ms) { EngineSleepMs(ms); }) {}

// A quiet mismatch only returns false: result and the reporter are left alone, so a caller can
// probe the size without ending the task.
bool CPackageVerifier::CheckSize(const std::string& path, std::int64_t expectedSize, bool loud,
                                 const VerifyReporter* reporter, int& result) {
    const std::int64_t size = GetFileSize64(path);
    if (size == expectedSize) {
        return true;
    }
    if (loud) {
        if (reporter != nullptr && reporter->fileError) {
            reporter->fileError(kFileErrorSize, 0);
        }
        result = kResultFileSizeError;
        Log(1, "[ERROR] multi, check file size incorrect! local_size=[%lld], dst_size=[%lld]",
            static_cast<long long>(size), static_cast<long long>(expectedSize));
    }
    return false;
}

bool CPackageVerifier::OpenVerified(const std::string& path, std::int64_t expectedSize, CPackageReader& reader) {
    int error = 0;
    // Without a usable expected digest this fails before the file is opened, so the log then shows
    // err=0.
    if (expected_.size() < 3 || !reader.Open(path, error)) {
        Log(1, "[ERROR] multi, open package=[%s] for verification failed! err=[%d].", path.c_str(), error);
        reader.Close();
        return false;
    }
    const std::int64_t size = reader.Size();
    if (size != expectedSize) {
        Log(1, "[ERROR] multi, verified open: size=[%lld], expected=[%lld].", static_cast<long long>(size),
            static_cast<long long>(expectedSize));
        reader.Close();
        return false;
    }
    CMd5 md5;
    std::vector<unsigned char> block(kMd5FileBlockSize);
    // The file is hashed through the same reader in blocks of kMd5FileBlockSize; the last read is
    // shorter, e.g. 2.5 blocks take three reads, the third of half a block.
    for (std::int64_t offset = 0; offset < size;) {
        const std::int64_t n = std::min<std::int64_t>(static_cast<std::int64_t>(block.size()), size - offset);
        if (!reader.ReadAt(offset, block.data(), n, error)) {
            Log(1, "[ERROR] multi, verified open: read failed at [%lld], err=[%d].", static_cast<long long>(offset),
                error);
            reader.Close();
            return false;
        }
        md5.Update(block.data(), static_cast<std::size_t>(n));
        offset += n;
    }
    const std::array<std::uint8_t, 16> bytes = md5.Final();
    const std::string digest = UpperAscii(HexOfBytes(bytes.data(), bytes.size()));
    // A match is containment: the digest only has to occur somewhere in the expected text.
    if (expected_.find(digest) == std::string::npos) {
        Log(1, "[ERROR] multi, verified open: md5=[%s], expected=[%s].", digest.c_str(), expected_.c_str());
        reader.Close();
        return false;
    }
    // Only this path leaves reader open; every failure above closes it.
    return true;
}

void CPackageVerifier::SetSleep(std::function<void(std::int64_t ms)> sleep) {
    // An empty function restores the default pause instead of leaving sleep_ uncallable.
    sleep_ = sleep ? std::move(sleep) : [](std::int64_t ms) { EngineSleepMs(ms); };
}

bool CPackageVerifier::CheckMd5(const std::string& path, bool loud, const VerifyReporter* reporter, int& result) {
    // Fails without touching result or the reporter.
    if (expected_.size() < 3) {
        return false;
    }
    // An unreadable file yields no digest, and no digest matches: the empty text
    // would otherwise be found in any expected text.
    const auto matches = [this](const std::string& digest) {
        return !digest.empty() && expected_.find(digest) != std::string::npos;
    };
    bool matched = false;
    for (int attempt = 0; attempt < kMd5Tries; ++attempt) {
        if (attempt > 0) {
            Log(3, "[INFO] multi, check md5 retry=[%d/%d], delay=[%d]ms.", attempt, kMd5Tries, kRetryPauseMs[attempt]);
            sleep_(kRetryPauseMs[attempt]);
        }
        // firstDigest_ is consulted only when set and only on attempt 0, and its answer is
        // upper-cased like the file digest.
        std::string digest = attempt == 0 && firstDigest_ ? UpperAscii(firstDigest_()) : std::string();
        if (digest.empty()) {
            digest = FileDigest(path);
        }
        // The reporter hears the first digest, whatever it is, before the comparison, and never
        // the later ones.
        if (attempt == 0 && loud && reporter != nullptr && reporter->md5Computed) {
            reporter->md5Computed(digest);
        }
        if (matches(digest)) {
            Log(3, "[INFO] multi, check md5 ok .  retry=[%d], file_md5=[%s].", attempt, digest.c_str());
            matched = true;
            break;
        }
        Log(2, "[WARN] multi, check md5 failed! retry=[%d/%d], file_md5=[%s], expected=[%s].", attempt, kMd5Tries,
            digest.c_str(), expected_.c_str());
        // Only the fifth failed try goes on to the re-flush; earlier ones loop back to the next
        // pause.
        if (attempt != kMd5Tries - 1) {
            continue;
        }
        Log(2, "[WARN] multi, all retries failed, try flush file buffers again.");
        const auto start = std::chrono::steady_clock::now();
        int error = 0;
        bool opened = false;
        const bool flushed = FlushFile(path, error, &opened);
        // A file that cannot even be opened for the flush gets no further digest; a failed flush
        // of an opened file still gets the pause and one more read.
        if (!opened) {
            break;
        }
        if (flushed) {
            const auto cost =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
            Log(3, "[INFO] multi, re-flush file buffers ok, cost=[%d]ms.", static_cast<int>(cost.count()));
        }
        sleep_(kReflushPauseMs);
        digest = FileDigest(path);
        if (matches(digest)) {
            Log(3, "[INFO] multi, check md5 ok after re-flush, file_md5=[%s].", digest.c_str());
            matched = true;
            break;
        }
        Log(1, "[ERROR] multi, check md5 still failed after re-flush! file_md5=[%s].", digest.c_str());
    }
    // Unlike CheckSize, the failure result is set even when the check is quiet.
    if (!matched) {
        Log(1, "[ERROR] multi, check md5 failed after all retries!");
        result = kResultMd5Failed;
        return false;
    }
    if (loud && reporter != nullptr && reporter->md5Matched) {
        reporter->md5Matched();
    }
    return true;
}

} // namespace ns_ZOR
