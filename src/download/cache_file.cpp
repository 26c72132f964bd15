// The temporary package file: creation at full size, serialised writes, the resume
// trailer of missing ranges, cutting it off and the final rename with retries.
#include "download/cache_file.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "common/simple_log.h"
#include "platform/file_system.h"

namespace ns_ZOR {

namespace {

constexpr int kBusyTries = 15;
constexpr std::int64_t kTrailerValue = 8;
constexpr std::int64_t kTrailerRange = 2 * kTrailerValue;
// Ranges read per block of a trailer, so a damaged count never asks for a huge buffer.
constexpr std::int64_t kRangesPerRead = 4096;

// Errors under which another process keeps the file from being changed right now.
bool IsBusyError(int error) {
    return error == EBUSY || error == ETXTBSY;
}

// Errors that waiting does not mend: no permission, a read-only file system.
bool IsPermanentError(int error) {
    return error == EACCES || error == EPERM || error == EROFS;
}

void PutInt64(std::string& out, std::int64_t value) {
    const auto bits = static_cast<std::uint64_t>(value);
    for (int i = 0; i < kTrailerValue; ++i) {
        out.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
    }
}

std::int64_t GetInt64(const unsigned char* bytes) {
    std::uint64_t bits = 0;
    for (int i = 0; i < kTrailerValue; ++i) {
        bits |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
    }
    return static_cast<std::int64_t>(bits);
}

} // namespace

std::string EncodeResumeTrailer(const std::vector<std::pair<std::int64_t, std::int64_t>>& ranges) {
    std::string block;
    block.reserve(ranges.size() * static_cast<std::size_t>(kTrailerRange) + static_cast<std::size_t>(kTrailerValue));
    for (const auto& [from, to] : ranges) {
        PutInt64(block, from);
        PutInt64(block, to);
    }
    PutInt64(block, static_cast<std::int64_t>(ranges.size()));
    return block;
}

std::vector<std::pair<std::int64_t, std::int64_t>>
LimitRanges(std::vector<std::pair<std::int64_t, std::int64_t>> ranges, std::size_t limit) {
    if (limit == 0 || ranges.size() <= limit) {
        return ranges;
    }
    std::sort(ranges.begin(), ranges.end());
    while (limit > 0 && ranges.size() > limit) {
        std::size_t closest = 0;
        for (std::size_t i = 1; i + 1 < ranges.size(); ++i) {
            if (ranges[i + 1].first - ranges[i].second < ranges[closest + 1].first - ranges[closest].second) {
                closest = i;
            }
        }
        ranges[closest].second = std::max(ranges[closest].second, ranges[closest + 1].second);
        ranges.erase(ranges.begin() + static_cast<std::ptrdiff_t>(closest) + 1);
    }
    return ranges;
}

bool ReadResumeTrailer(const std::string& path, std::int64_t total, std::map<std::int64_t, std::int64_t>& ranges) {
    ranges.clear();
    const std::int64_t fileSize = GetFileSize64(path);
    if (total <= 0 || fileSize <= total) {
        return false;
    }
    unsigned char countBytes[kTrailerValue];
    if (!ReadFromEnd(path, -kTrailerValue, countBytes, sizeof(countBytes))) {
        return false;
    }
    const std::int64_t count = GetInt64(countBytes);
    // Every trailer is written with the end of file right after its count, so the
    // bytes after the package must hold exactly count ranges and the count; any
    // other count is damage and would read package bytes as ranges.
    const std::int64_t trailerBytes = fileSize - total - kTrailerValue;
    if (count < 1 || count > kMaxTrailerRanges || trailerBytes % kTrailerRange != 0 ||
        count != trailerBytes / kTrailerRange) {
        return false;
    }
    std::int64_t sum = 0;
    std::vector<unsigned char> block;
    // From the last range back to the first, in blocks.
    for (std::int64_t done = 0; done < count;) {
        const std::int64_t n = std::min(kRangesPerRead, count - done);
        block.resize(static_cast<std::size_t>(n * kTrailerRange));
        const std::int64_t offset = -(kTrailerValue + (done + n) * kTrailerRange);
        if (!ReadFromEnd(path, offset, block.data(), block.size())) {
            return false;
        }
        for (std::int64_t k = n - 1; k >= 0; --k) {
            const unsigned char* entry = block.data() + static_cast<std::size_t>(k * kTrailerRange);
            const std::int64_t from = GetInt64(entry);
            const std::int64_t to = GetInt64(entry + kTrailerValue);
            // Only ranges inside the package: an offset at or past the total would
            // start a request the server answers with 416, or write past the package.
            if (from < 0 || from > to || to >= total) {
                return false;
            }
            ranges[from] = to;
            sum += to - from + 1;
            if (sum > total) {
                return false;
            }
        }
        done += n;
    }
    return true;
}

bool RemoveResumeTrailer(const std::string& path, std::int64_t total) {
    for (int attempt = 1; attempt <= kBusyTries; ++attempt) {
        int error = 0;
        if (TruncateFile(path, total, error)) {
            return true;
        }
        Log(1, "[ERROR] multi, remove cache info failed! err=[%d].", error);
        if (!IsBusyError(error)) {
            return false;
        }
        ReportFileLockers(path);
        EngineSleepMs(attempt * 1000);
    }
    return false;
}

bool RenameToFinal(const std::string& tempPath, const std::string& finalPath, int& error) {
    error = 0;
    for (int attempt = 1; attempt <= kBusyTries; ++attempt) {
        RemoveFile(finalPath); // a failure shows in the rename
        if (RenameReplacing(tempPath, finalPath, error)) {
            return true;
        }
        Log(1, "[ERROR] rename failed, try=%d, err=%d", attempt, error);
        if (IsPermanentError(error)) {
            break;
        }
        if (IsBusyError(error)) {
            ReportFileLockers(tempPath);
        }
        EngineSleepMs(attempt * 1000);
    }
    Log(1, "[ERROR] multi, revert file name failed! error=[%d].", -1);
    return false;
}

void ReportFileLockers(const std::string& path) {
    for (const auto& [pid, name] : ListFileLockers(path)) {
        Log(2, "[WARN] process=[%d][%s] locked the file=[%s] ", pid, name.c_str(), path.c_str());
    }
}

CTempFile::CTempFile() : factory_([] { return std::make_unique<CPackageFile>(); }), file_(factory_()) {}

void CTempFile::SetFactory(PackageFileFactory factory) {
    std::lock_guard<std::mutex> guard(lock_);
    if (factory && !file_->IsOpen()) {
        factory_ = std::move(factory);
        file_ = factory_();
    }
}

TempFileResult CTempFile::Create(const std::string& path, std::int64_t total, int& error) {
    const SizedFileResult result = CreateSizedFile(path, total, error);
    Log(3, "[INFO] multi, create tmp file=[%s], ret=[%d][%d].", path.c_str(), static_cast<int>(result), error);
    if (result == SizedFileResult::Ok) {
        SetFileHidden(path, true);
        return TempFileResult::Ok;
    }
    if (result == SizedFileResult::NotSized) {
        Log(1, "[ERROR] multi, disk space not enough!");
        return TempFileResult::DiskFull;
    }
    Log(1, "[ERROR] multi, create null file failed!");
    return TempFileResult::NotCreated;
}

bool CTempFile::Open(const std::string& path) {
    std::lock_guard<std::mutex> guard(lock_);
    int error = 0;
    if (!file_->Open(path, error)) {
        Log(1, "[ERROR] multi, open tmp file=[%s] failed! err=[%d].", path.c_str(), error);
        return false;
    }
    syncFailed_ = false;
    return true;
}

bool CTempFile::FlushAndClose() {
    std::lock_guard<std::mutex> guard(lock_);
    if (!file_->IsOpen()) {
        return false;
    }
    const auto start = std::chrono::steady_clock::now();
    int error = 0;
    const bool flushed = file_->Flush(error);
    const auto cost = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    if (flushed) {
        Log(3, "[INFO] multi, flush file buffers ok, cost=[%d]ms.", static_cast<int>(cost.count()));
    } else {
        Log(1, "[ERROR] multi, flush file buffers failed! err=[%d], cost=[%d]ms.", error,
            static_cast<int>(cost.count()));
        syncFailed_ = true;
    }
    if (!file_->Close()) {
        Log(1, "[ERROR] multi, close file failed!");
        syncFailed_ = true;
    }
    return !syncFailed_;
}

bool CTempFile::IsOpen() {
    std::lock_guard<std::mutex> guard(lock_);
    return file_->IsOpen();
}

std::int64_t CTempFile::Write(std::int64_t offset, std::int64_t size, const void* data) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!file_->IsOpen()) {
        return 0; // closed: a late writer (a checkpoint) writes nothing
    }
    return WriteLocked(offset, size, data, false) ? size : 0;
}

bool CTempFile::WriteTrailer(std::int64_t total, const std::vector<std::pair<std::int64_t, std::int64_t>>& ranges) {
    if (ranges.empty()) {
        return false;
    }
    const std::string block = EncodeResumeTrailer(LimitRanges(ranges, static_cast<std::size_t>(kMaxTrailerRanges)));
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!file_->IsOpen() || syncFailed_) {
            return false;
        }
    }
    // The ranges were taken before this flush, so every byte they leave out was
    // written before it starts. Writes of other connections go on meanwhile: the
    // file is closed only after the checkpoint that runs this has been joined.
    int error = 0;
    const bool flushed = file_->FlushData(error);
    std::lock_guard<std::mutex> guard(lock_);
    if (!flushed) {
        // A later flush succeeds without having written the lost pages: no trailer
        // may describe this file again.
        Log(1, "[ERROR] multi, flush before cache info failed! err=[%d].", error);
        syncFailed_ = true;
        return false;
    }
    if (!file_->IsOpen() || syncFailed_) {
        return false;
    }
    if (!WriteLocked(total, static_cast<std::int64_t>(block.size()), block.data(), true)) {
        Log(1, "[ERROR] multi, write cache info failed! write count.");
        return false;
    }
    return true;
}

bool CTempFile::WriteLocked(std::int64_t offset, std::int64_t size, const void* data, bool setEnd) {
    if (offset < 0) {
        Log(1, "[ERROR] multi, write file data failed! seek failed, err=[%d].", EINVAL);
        return false;
    }
    int error = 0;
    if (!file_->WriteAt(offset, data, size, false, error)) {
        Log(1, "[ERROR] multi, write file data failed! write size=[%lld], err=[%d].", static_cast<long long>(size),
            error);
        return false;
    }
    if (setEnd && !file_->SetEnd(offset + size, error)) {
        Log(1, "[ERROR] multi, write file data failed! set end, err=[%d].", error);
        return false;
    }
    return true;
}

} // namespace ns_ZOR
