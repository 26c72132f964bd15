// Download engine vocabulary: result codes with their texts, event types and
// the event record, and the interfaces between the facade, the task manager,
// the tasks and the client.
#pragma once

#include <cstdint>
#include <string>

namespace ns_ZOR {

// Download result codes; one table of texts (GetDownloadErrorText).
enum DownloadResult : std::int32_t {
    kResultOk = 0,
    kResultAlreadyDownloaded = 1,
    kResultConnectFailed = 2,
    kResultReceiveFailed = 3,
    kResultSendFailed = 4,
    kResultSiteInfoFailed = 5,
    kResultTaskAllocFailed = 6,
    kResultBufferError = 7,
    kResultParameterError = 8,
    kResultFileOperationFailed = 9,
    kResultDiskFull = 10,
    kResultMd5Failed = 11,
    kResultFileSizeError = 12,
    kResultUserCanceled = 13,
    kResultDownloadFailed = 14,
    kResultUnknown = 15,
    kResultEndEventError = 16,
    kResultSavePathError = 17,
    kResultPidError = 18,
    kResultUrlError = 19,
    kResultUrlParseError = 20,
    kResultThreadError = 21,
    kResultTimeout = 22,
    kResultSslFailed = 23,
    kResultDnsFailed = 24,
    kResultTooManyRedirects = 25,
    kResultServerClosed = 26,
    kResultOtherCurlError = 27,
};

// "" for 0, the code's text, "Unknown error" for anything else.
std::string GetDownloadErrorText(int code);
// "" for 0, libcurl's description for 1..92, "Unknown error" otherwise.
std::string GetCurlErrorText(int code);

enum DownloadEventType : std::int32_t {
    kEventFileName = 0,
    kEventTotalSize = 1,
    kEventFinished = 2,
    kEventProgress = 3,
    kEventRangeStarted = 4,
    kEventRange1 = 5,
    kEventRange2 = 6,
    kEventStarted = 7,
    kEventHostIp = 8,
    kEventRetry = 9,
    kEventAttemptEnd = 10,
    kEventFileMd5 = 11,
    kEventMd5Matched = 12,
    kEventFileError = 13,
    kEventPackageInfoFailed = 14,
    kEventDnsCacheCleared = 15,
    kEventDnsQueried = 16,
    kEventPrepare = 17,
    kEventSizing = 18,
};

// Kinds of kEventFileError (value1).
enum FileErrorKind : std::int32_t {
    kFileErrorCreate = 1,
    kFileErrorRename = 2,
    kFileErrorDiskFull = 3,
    kFileErrorSize = 4,
};

// One event. Sizes travel as 64-bit values end to end, so packages of 2 GiB and
// more report correct sizes.
struct DownloadEvent {
    std::int32_t taskId = 0;
    std::int32_t type = -1;
    std::int64_t number = 0;     // result code, total size, remaining bytes, attempt, reason
    std::int64_t value1 = 0;     // attempt / kind / connections
    std::int64_t value2 = 0;     // result / error code / buffer bytes
    std::int64_t downloaded = 0; // progress: bytes including the cache
    std::int64_t total = 0;      // progress
    std::int32_t speed = 0;      // progress: bytes per second
    std::string text;            // host address, MD5, "domain:list"
    std::wstring wideText;       // file name
};

// Receives every event of the tasks (the facade).
class IObserver {
public:
    virtual ~IObserver() = default;
    virtual void Notify(const DownloadEvent& event) = 0;
};

// Where range connections put their bytes (the task's temporary file).
class IFileWriter {
public:
    virtual ~IFileWriter() = default;
    // Writes size bytes at offset; returns size, or 0 on failure.
    virtual std::int64_t Write(std::int64_t offset, std::int64_t size, const void* data) = 0;
};

// The client's callbacks; called on the task's download thread. A callback must
// never call the engine synchronously (the engine may be holding its lock).
class IDownloaderManagerCallBack {
public:
    virtual void OnFileName(int taskId, const std::wstring& name) = 0;
    virtual void OnTotalSize(int taskId, std::int64_t size) = 0;
    virtual void OnProgress(int taskId, std::int64_t downloaded, std::int64_t total, std::int32_t speed) = 0;
    virtual void OnSucceeded(int taskId, int result) = 0;
    virtual void OnFailed(int taskId, int result) = 0;
    virtual void OnRangeEvent(int taskId, int reserved, int kind, std::int64_t bytes) = 0;
    virtual void OnStarted(int taskId) = 0;
    virtual void OnHostIp(int taskId, const std::string& address) = 0;
    virtual void OnRetry(int taskId, int attempt) = 0;
    virtual void OnAttemptEnd(int taskId, int attempt, int result) = 0;
    virtual void OnFileMd5(int taskId, const std::string& md5) = 0;
    virtual void OnMd5Matched(int taskId) = 0;
    virtual void OnFileError(int taskId, int kind, int code) = 0;
    virtual void OnPackageInfoFailed(int taskId, int reason) = 0;
    virtual void OnDnsCacheCleared(int taskId, int code) = 0;
    virtual void OnDnsQueried(int taskId, const std::string& domain, const std::string& addresses) = 0;
    virtual void OnPrepare(int taskId) = 0;
    virtual void OnSizing(int taskId, int connections, int bufferBytes) = 0;

protected:
    ~IDownloaderManagerCallBack() = default;
};

} // namespace ns_ZOR
