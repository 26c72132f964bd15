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
#include "download/connection_sizing.h"
#include "download/download_types.h"
#include "download/package_url.h"
#include "download/range_plan.h"
#include "download/remote_size_probe.h"
#include "download/transfer_result.h"

namespace ns_ZOR {

class RangeConnection;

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

    // The object behind the package file (tests inject write failures and watch
    // flushes through it); only before Start.
    void SetPackageFileFactory(PackageFileFactory factory);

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
    // Bytes of the package received in this attempt, each counted once however often
    // its range was fetched (plus the cached bytes with withCache).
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
