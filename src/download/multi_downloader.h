// One download task: learns the package size, splits the file into byte ranges
// fetched in parallel by range connections into a pre-sized temporary file,
// watches them every 200 ms (work stealing, flow-rate growth, restarts), retries
// whole attempts up to ten times, verifies and moves the file to its final name.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "download/cache_file.h"
#include "download/download_types.h"

namespace ns_ZOR {

class RangeConnection;

// Byte ranges (first, last inclusive) of a package of total bytes split over count
// connections: chunk = total / count rounded up; ranges that would start at or past
// the end are left out, so a package smaller than count bytes gets fewer ranges.
std::vector<std::pair<std::int64_t, std::int64_t>> PlanRanges(std::int64_t total, int count);

struct ConnectionSizing {
    int connections = 24;
    std::int64_t bufferBytes = 5242880;
};
// Connections and buffer per connection for the available physical memory: 24 full
// buffers while they fit, then smaller buffers, then fewer connections of 1 MiB.
ConnectionSizing SizeForMemory(std::uint64_t available);
// The buffer of a connection started during an attempt (a restart or a split).
std::int64_t RangeBufferSizeFor(std::uint64_t available);

// The file name of a download: the last segment of the URL's path, without its
// "?query" or "#fragment" and without percent-decoding. False when that segment is
// empty, "." or "..", or holds a NUL or "/".
bool FileNameFromUrl(const std::string& url, std::string& name);

// Seconds to wait after a failed attempt: min(2 × attempt + 1, 12).
int AttemptBackoffSeconds(int attempt);

// Work stealing: a connection with more than 1 MiB remaining up to effectiveEnd
// gives away [newStart, effectiveEnd], its back half. False when it keeps it all.
bool PlanSplit(std::int64_t effectiveEnd, std::int64_t remaining, std::int64_t& newStart);

// -1 (no split), 0 (one split) or 1 (two splits) from the task's and the machine's
// received-byte growth since the last decision; rate gets task / machine growth, or
// -1 when the task grew at least as much as the machine.
int FlowDecision(std::int64_t taskGrowth, std::int64_t machineGrowth, int candidates, int connectionCount,
                 double& rate);

// The address with the fewest uses (the first in order on a tie), its count raised;
// empty when there is none.
std::string TakeLeastUsedAddress(std::map<std::string, int>& uses);

// A redirect to a filter's block page: "disable.htm" served from a private IPv4
// address (10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16).
bool IsBlockPageUrl(const std::string& url);

// The download result of a connection's libcurl code; 0 for success, a write
// refused by the range end (23) and a transfer stopped by its callbacks (42).
int ResultForCurlCode(int curlCode);

// The package size from a HEAD request (a GET from the seventh try on, stopped at its
// first body byte), up to 10 tries; only a 2xx answer's length counts. The host is
// pinned to address when it is not empty; cancel, when set, ends the tries.
// lastCurlCode gets the code of the last failed transfer (0 when the last one ran).
std::int64_t ProbeRemoteFileSize(const std::string& url, const std::string& address, const std::atomic<bool>* cancel,
                                 int& lastCurlCode);

class CMultiDownloader : public IFileWriter {
public:
    CMultiDownloader();
    // Cancels the connections and waits for the download thread.
    ~CMultiDownloader() override;
    CMultiDownloader(const CMultiDownloader&) = delete;
    CMultiDownloader& operator=(const CMultiDownloader&) = delete;

    void SetObserver(IObserver* observer);
    // Logs "[INFO] multi, set server md5=[%s]." and keeps the text upper-cased.
    void SetExpectedMd5(const std::string& md5);
    // Logs "[INFO] multi, set exe version=[%s].".
    void SetVersion(const std::string& version);

    // Stores the task and starts its download thread; the folder gets a trailing "/".
    bool Start(int taskId, const std::string& url, const std::string& folder);
    // Running and paused connections become cancelled; the attempt ends with 13 and
    // keeps its resume trailer. A cancel is final: a back-off pause ends at once and
    // no further attempt starts.
    void Cancel();
    // Events off for good: nothing more reaches the observer, not even the end.
    void DisableEvents();
    // Paused connections continue.
    void Resume();

    int TaskId() const { return taskId_; }
    std::int64_t TotalSize() const;
    // Sum of the connections' received bytes (plus the cached bytes with withCache).
    std::int64_t Downloaded(bool withCache);
    int Attempt() const;
    std::int64_t AttemptStart() const;
    int Result() const;
    std::string Url() const;
    std::string Folder() const;
    std::string FileName() const;

    // IFileWriter over the temporary file.
    std::int64_t Write(std::int64_t offset, std::int64_t size, const void* data) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int taskId_ = 0;
};

} // namespace ns_ZOR
