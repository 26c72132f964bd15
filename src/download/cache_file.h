// The task's temporary package file beside its final name: created at full size,
// written at any offset, carrying a resume trailer of missing ranges after the
// package bytes, and moved to its final name with retries.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/download_support.h"

namespace ns_ZOR {

inline constexpr char kTempSuffix[] = ".~P2S";
inline constexpr std::int64_t kCheckpointBytes = 31457280; // 30 MB
// The most ranges a trailer holds; a count above it is damage.
inline constexpr std::int64_t kMaxTrailerRanges = 1024;

// Outcome of creating the temporary file.
enum class TempFileResult { Ok, NotCreated, DiskFull };

// Encodes ranges (from, to inclusive) followed by their count, little-endian 64-bit.
std::string EncodeResumeTrailer(const std::vector<std::pair<std::int64_t, std::int64_t>>& ranges);

// The ranges unchanged when there are at most limit of them; else sorted by from,
// with the closest neighbours joined (the bytes between them are fetched again)
// until limit remain.
std::vector<std::pair<std::int64_t, std::int64_t>>
LimitRanges(std::vector<std::pair<std::int64_t, std::int64_t>> ranges, std::size_t limit);

// Reads the trailer of path for a package of total bytes into ranges (ordered by
// from). False when the file is not longer than total, the count is below 1 or
// above kMaxTrailerRanges, a
// range is invalid (from > to, or beyond the package: to must be below total), a
// read fails, or the ranges add up to more than total.
bool ReadResumeTrailer(const std::string& path, std::int64_t total, std::map<std::int64_t, std::int64_t>& ranges);

// Cuts the trailer off (the file ends at total); retried up to 15 times while the
// file is busy, logging who holds it.
bool RemoveResumeTrailer(const std::string& path, std::int64_t total);

// Deletes the final path and renames the temporary file onto it, up to 15 tries with
// pauses of 1..15 s (on the engine's time scale), logging who holds the file. On
// final failure error holds the last errno.
bool RenameToFinal(const std::string& tempPath, const std::string& finalPath, int& error);

// Logs "[WARN] process=[pid][name] locked the file=[path] " for each other holder.
void ReportFileLockers(const std::string& path);

// Makes the object behind a task's package file (a test puts its own there).
using PackageFileFactory = std::function<std::unique_ptr<IPackageFile>()>;

// The temporary file of one task. Every write holds the file mutex; opening and
// closing happen on the download thread only. Once closed, writes write nothing.
class CTempFile {
public:
    CTempFile();
    // Replaces the package file object; only while nothing is open.
    void SetFactory(PackageFileFactory factory);

    // Creates path at total bytes and marks it hidden; error holds errno on failure.
    // Logs the creation and, on failure, the disk-space or creation error line.
    TempFileResult Create(const std::string& path, std::int64_t total, int& error);
    // Opens path; a new file starts with no failed sync.
    bool Open(const std::string& path);
    // Flushes (logging the cost) and closes; false when nothing was open or when any
    // flush or the close of this file failed since it was opened: the kernel reports
    // a lost write once and then forgets it, so the file's bytes cannot be trusted.
    bool FlushAndClose();
    bool IsOpen();

    // IFileWriter semantics: size on success, 0 on failure (logged).
    std::int64_t Write(std::int64_t offset, std::int64_t size, const void* data);
    // Makes the package bytes written so far durable, then writes the trailer at
    // total (at most kMaxTrailerRanges ranges, see LimitRanges) and ends the file after it: a trailer never describes
    // bytes a power loss could take back. False without ranges, after the file was closed or when this flush or an
    // earlier one failed (nothing written then).
    bool WriteTrailer(std::int64_t total, const std::vector<std::pair<std::int64_t, std::int64_t>>& ranges);

private:
    // Writes under the held mutex, logging the step that failed.
    bool WriteLocked(std::int64_t offset, std::int64_t size, const void* data, bool setEnd);

    std::mutex lock_;
    PackageFileFactory factory_;
    std::unique_ptr<IPackageFile> file_;
    // A flush or close of the open file failed (under the mutex); stays set until the next Open.
    bool syncFailed_ = false;
};

} // namespace ns_ZOR
