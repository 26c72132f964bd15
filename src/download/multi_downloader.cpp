// One download task: size, ranges over parallel connections, the monitor loop
// (restarts, work stealing, growth), attempts with back-off, checkpoints of the
// missing ranges, verification and the move to the final name.
#include "download/multi_downloader.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <curl/curl.h>
#include <deque>
#include <system_error>

#include "common/simple_log.h"
#include "download/host_table.h"
#include "download/package_url.h"
#include "download/package_verifier.h"
#include "download/prefix_hasher.h"
#include "download/range_connection.h"
#include "download/remote_size_probe.h"
#include "download/transfer_result.h"
#include "net/curl_global.h"
#include "platform/download_support.h"
#include "platform/file_system.h"
#include "platform/text_convert.h"

namespace ns_ZOR {

namespace {

constexpr int kAttempts = 10;
constexpr int kRestartAddressHostAttempt = 5;
constexpr int kMonitorPassMs = 200;
constexpr int kFinishedPerPass = 3;
// Nice steps between the first and the last range of a hashed package.
constexpr std::int64_t kPrioritySteps = 8;
// How often the last failing range of an attempt is fetched again (after the
// attempt back-off) before the attempt gives up.
constexpr int kLastRangeRetries = 3;

using Ranges = std::vector<std::pair<std::int64_t, std::int64_t>>;

std::int64_t NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

long long LL(std::int64_t value) {
    return static_cast<long long>(value);
}

} // namespace

struct CMultiDownloader::Impl {
    explicit Impl(CMultiDownloader& task) : owner(task) {}

    void Run();
    bool InitHost(bool clear);
    bool AlreadyDownloaded();
    void RunAttempts();
    void SizeConnections();
    bool PrepareAttempt();
    bool StartRange(std::int64_t from, std::int64_t to, std::int64_t buffer, std::string address,
                    RangeConnection* restartOf, RangeConnection* splitOf, bool fromPending = false);
    void StartPending();
    bool HasPending();
    void Monitor();
    bool RestartLast(RangeConnection& connection);
    int ConnectionResult(const RangeConnection& connection);
    bool Restart(RangeConnection& connection);
    bool SplitRange(const std::string& address);
    int FlowRateDecision(int candidates);
    int CountActive();
    void ReportProgress();
    void Checkpoint();
    void JoinCheckpoint();
    bool WriteResumeTrailer();
    Ranges IncompleteRangesLocked();
    bool AllRangesComplete();
    void FinishConnections();
    void DestroyConnections();
    bool FinishFile();
    void BeginHashing(const Ranges& present);
    Ranges PresentRanges(const std::map<std::int64_t, std::int64_t>& missing) const;
    void RangeModeOff(const char* reason);
    void SleepUnlessCancelled(std::int64_t ms);
    std::int64_t Downloaded(bool withCache);

    void Raise(DownloadEvent event);
    void RaiseType(int type);
    void RaiseNumber(int type, std::int64_t number);
    void RaisePair(int type, std::int64_t value1, std::int64_t value2);
    void RaiseText(int type, const std::string& text);

    CMultiDownloader& owner;
    CCurlGlobal curl;
    std::atomic<IObserver*> observer{nullptr};
    std::atomic<bool> eventsOn{true};
    std::atomic<bool> cancelled{false};

    mutable std::mutex textLock; // url, folder, file name
    std::string url;
    std::string folder;
    std::string fileName;
    std::string expectedMd5;
    std::string version;

    std::atomic<int> attempt{0};
    std::atomic<int> result{0};
    std::string finalPath;
    std::string tempPath;
    std::atomic<std::int64_t> totalSize{0};
    std::atomic<std::int64_t> cachedBytes{0};
    std::atomic<std::int64_t> attemptStart{0};
    std::int64_t attemptEnd = 0;
    std::int64_t lastReported = 0;
    std::int64_t checkpointMark = 0;
    std::map<std::string, int> addressUses;

    std::list<std::unique_ptr<RangeConnection>> connections;
    // Resumed ranges waiting for a connection: an attempt runs at most its
    // connection count at once. Guarded by connectionsLock, like the list.
    std::deque<std::pair<std::int64_t, std::int64_t>> pending;
    std::mutex connectionsLock;
    CTempFile file;
    // Hashes the package's gap-free prefix during the attempt when a digest will be checked.
    CPrefixHasher hasher;
    bool hashing = false; // the attempt hashes its package as it arrives
    std::thread downloadThread;
    std::thread checkpointThread;

    bool rangeMode = true;
    int connectionCount = kUsualConnections;
    std::int64_t bufferSize = kFullBuffer;
    std::uint64_t machineSnapshot = 0;
    std::int64_t taskSnapshot = 0;
    int noProgress = 0;
    int noProgressLimit = 20;
    int lastRangeRetries = 0;

    std::mutex wakeLock;
    std::condition_variable wake;
    bool allEnded = false; // every started transfer has ended since the monitor last looked; under wakeLock
    std::atomic<int> runningTransfers{0}; // transfers started and not yet ended
};

CMultiDownloader::CMultiDownloader() : impl_(std::make_unique<Impl>(*this)) {}

CMultiDownloader::~CMultiDownloader() {
    Cancel();
    if (impl_->downloadThread.joinable()) {
        impl_->downloadThread.join();
    }
    impl_->JoinCheckpoint();
    impl_->DestroyConnections();
}

void CMultiDownloader::SetObserver(IObserver* observer) {
    impl_->observer = observer;
}

void CMultiDownloader::SetExpectedMd5(const std::string& md5) {
    Log(3, "[INFO] multi, set server md5=[%s].", md5.c_str());
    std::string upper = md5;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    impl_->expectedMd5 = upper;
}

void CMultiDownloader::SetVersion(const std::string& version) {
    Log(3, "[INFO] multi, set exe version=[%s].", version.c_str());
    impl_->version = version;
}

void CMultiDownloader::SetPackageFileFactory(PackageFileFactory factory) {
    if (!impl_->downloadThread.joinable()) {
        impl_->file.SetFactory(std::move(factory));
    }
}

bool CMultiDownloader::Start(int taskId, const std::string& url, const std::string& folder) {
    if (impl_->downloadThread.joinable()) {
        return false;
    }
    Log(3, "[INFO] multi, download id=[%d], url=[%s], dir=[%s].", taskId, url.c_str(), folder.c_str());
    taskId_ = taskId;
    {
        std::lock_guard<std::mutex> guard(impl_->textLock);
        impl_->url = url;
        impl_->folder = folder;
        if (!impl_->folder.empty() && impl_->folder.back() != '/') {
            impl_->folder += '/';
        }
    }
    try {
        impl_->downloadThread = std::thread([this] { impl_->Run(); });
    } catch (const std::system_error& error) {
        Log(1, "[ERROR] multi, download thread not started! err=[%d].", error.code().value());
        impl_->result = kResultThreadError;
        return false;
    }
    return true;
}

void CMultiDownloader::Cancel() {
    {
        std::lock_guard<std::mutex> guard(impl_->connectionsLock);
        Log(3, "[INFO] multi, cancel.");
        impl_->cancelled = true;
        for (auto& connection : impl_->connections) {
            connection->Cancel();
        }
    }
    { std::lock_guard<std::mutex> guard(impl_->wakeLock); }
    impl_->wake.notify_all();
}

void CMultiDownloader::DisableEvents() {
    impl_->eventsOn = false;
}

void CMultiDownloader::Resume() {
    std::lock_guard<std::mutex> guard(impl_->connectionsLock);
    Log(3, "[INFO] multi, resume.");
    for (auto& connection : impl_->connections) {
        connection->Resume();
    }
}

std::int64_t CMultiDownloader::TotalSize() const {
    return impl_->totalSize;
}

std::int64_t CMultiDownloader::Downloaded(bool withCache) {
    return impl_->Downloaded(withCache);
}

int CMultiDownloader::Attempt() const {
    return impl_->attempt;
}

std::int64_t CMultiDownloader::AttemptStart() const {
    return impl_->attemptStart;
}

int CMultiDownloader::Result() const {
    return impl_->result;
}

std::string CMultiDownloader::Url() const {
    std::lock_guard<std::mutex> guard(impl_->textLock);
    return impl_->url;
}

std::string CMultiDownloader::Folder() const {
    std::lock_guard<std::mutex> guard(impl_->textLock);
    return impl_->folder;
}

std::string CMultiDownloader::FileName() const {
    std::lock_guard<std::mutex> guard(impl_->textLock);
    return impl_->fileName;
}

std::int64_t CMultiDownloader::Write(std::int64_t offset, std::int64_t size, const void* data) {
    const std::int64_t written = impl_->file.Write(offset, size, data);
    impl_->hasher.OnWrite(offset, size, written == size);
    return written;
}

// ---- events ----

void CMultiDownloader::Impl::Raise(DownloadEvent event) {
    IObserver* target = observer.load();
    if (!eventsOn || target == nullptr) {
        return;
    }
    event.taskId = owner.taskId_;
    target->Notify(event);
}

void CMultiDownloader::Impl::RaiseType(int type) {
    DownloadEvent event;
    event.type = type;
    Raise(std::move(event));
}

void CMultiDownloader::Impl::RaiseNumber(int type, std::int64_t number) {
    DownloadEvent event;
    event.type = type;
    event.number = number;
    Raise(std::move(event));
}

void CMultiDownloader::Impl::RaisePair(int type, std::int64_t value1, std::int64_t value2) {
    DownloadEvent event;
    event.type = type;
    event.value1 = value1;
    event.value2 = value2;
    Raise(std::move(event));
}

void CMultiDownloader::Impl::RaiseText(int type, const std::string& text) {
    DownloadEvent event;
    event.type = type;
    event.text = text;
    Raise(std::move(event));
}

// ---- the download thread ----

void CMultiDownloader::Impl::Run() {
    Log(3, "[INFO] multi, thread begin.");
    RaiseType(kEventPrepare);
    RaiseType(kEventStarted);
    if (!InitHost(false)) {
        Log(2, "[WARN] multi, init host failed; fallback to origin domain.");
    }
    std::string name;
    if (folder.empty() || !FileNameFromUrl(url, name)) {
        Log(1, "[ERROR] multi, save path error! url=[%s], dir=[%s].", url.c_str(), folder.c_str());
        result = kResultSavePathError;
        RaiseNumber(kEventFinished, result);
        return;
    }
    {
        std::lock_guard<std::mutex> guard(textLock);
        fileName = name;
    }
    finalPath = folder + name;
    DownloadEvent named;
    named.type = kEventFileName;
    named.wideText = Utf8ToWide(name);
    Raise(std::move(named));

    int probeCode = 0;
    if (totalSize <= 0) {
        const std::string address = TakeLeastUsedAddress(addressUses);
        totalSize = ProbeRemoteFileSize(url, address, &cancelled, probeCode);
    }
    if (cancelled) {
        result = kResultUserCanceled;
        RaiseNumber(kEventFinished, result);
        return;
    }
    if (totalSize <= 0) {
        Log(1, "[ERROR] multi, get file size from server failed!");
        RaiseNumber(kEventPackageInfoFailed, 2);
        // A refused certificate says more than "no size": it will not go away by retrying.
        result = IsTlsFailure(probeCode) ? kResultSslFailed : kResultSiteInfoFailed;
        RaiseNumber(kEventFinished, result);
        return;
    }
    RaiseNumber(kEventTotalSize, totalSize);
    if (AlreadyDownloaded()) {
        Log(3, "[INFO] multi, is already downloaded.");
        result = kResultAlreadyDownloaded;
        RaiseNumber(kEventFinished, result);
        return;
    }
    rangeMode = true;
    tempPath = finalPath + kTempSuffix;
    RunAttempts();
    JoinCheckpoint();
    DestroyConnections();
    file.FlushAndClose();
    RaiseNumber(kEventFinished, result);
}

bool CMultiDownloader::Impl::InitHost(bool clear) {
    TaskHostReporter reporter;
    reporter.dnsCacheCleared = [this](int code) { RaiseNumber(kEventDnsCacheCleared, code); };
    reporter.dnsQueried = [this](const std::string& domain, const std::string& list) {
        RaiseText(kEventDnsQueried, domain + ":" + list);
    };
    std::vector<std::string> addresses;
    std::int64_t size = totalSize;
    const bool ok = InitTaskHost(url, clear, result, reporter, addresses, size);
    if (size > 0) {
        totalSize = size;
    }
    addressUses.clear();
    for (const std::string& address : addresses) {
        addressUses[address] = 0;
    }
    return ok;
}

bool CMultiDownloader::Impl::AlreadyDownloaded() {
    CPackageVerifier verifier(expectedMd5);
    int ignored = 0;
    return verifier.CheckSize(finalPath, totalSize, false, nullptr, ignored) &&
           verifier.CheckMd5(finalPath, false, nullptr, ignored);
}

void CMultiDownloader::Impl::RunAttempts() {
    for (int number = 0; number < kAttempts; ++number) {
        attempt = number;
        if (cancelled) {
            result = kResultUserCanceled;
            return;
        }
        if (number == kRestartAddressHostAttempt) {
            if (!InitHost(true)) {
                Log(2, "[WARN] multi, re-init host failed after clearing dns cache; continue.");
            }
            rangeMode = true;
        }
        result = 0;
        machineSnapshot = GetMachineRxBytes();
        taskSnapshot = 0;
        SizeConnections();
        if (!PrepareAttempt()) {
            return;
        }
        Log(3, "[INFO] multi, start retry=[%d], thread=[%d], buffer=[%d].", number, connectionCount,
            static_cast<int>(bufferSize));
        RaiseNumber(kEventRetry, number);
        attemptStart = NowSeconds();
        noProgress = 0;
        noProgressLimit = std::max(20, 2 * connectionCount);
        lastRangeRetries = 0;

        Monitor();
        JoinCheckpoint();
        FinishConnections();
        if (!AllRangesComplete()) {
            if (cancelled) {
                result = kResultUserCanceled;
            } else if (result == 0) {
                Log(1, "[ERROR] multi, attempt ended with ranges missing.");
                result = kResultDownloadFailed;
            }
        }

        attemptEnd = NowSeconds();
        const std::int64_t seconds = std::max<std::int64_t>(1, attemptEnd - attemptStart);
        Log(3,
            "[INFO] multi, finished, retry=[%d], downloaded=[%lld], speed=[%.0f B/s], tEnd(%lld)-tStart(%lld)=[%lld], "
            "thread=[%d], curl_multi=[%d].",
            number, LL(Downloaded(true)), static_cast<double>(Downloaded(false)) / static_cast<double>(seconds),
            LL(attemptEnd), LL(attemptStart.load()), LL(attemptEnd - attemptStart), connectionCount, 0);
        ReportProgress();
        // A failed attempt keeps what arrived, like a cancelled one: the trailer
        // lists what is missing and the next attempt (or run) fetches only that.
        // Without range mode nothing can be resumed, so the file goes below.
        if (result != 0 && rangeMode) {
            WriteResumeTrailer();
        }
        // A failed flush or close may have lost any byte written before it, and the
        // error is reported only once: nothing of this file is kept or called done.
        const bool durable = file.FlushAndClose();
        if (!durable) {
            Log(1, "[ERROR] multi, file bytes not durable, the file is discarded.");
            if (result != kResultUserCanceled) {
                result = kResultFileOperationFailed;
            }
        }
        if (result == 0 && FinishFile()) {
            Log(3, "[INFO] multi, download success.");
            DestroyConnections();
            result = 0;
            SetFileHidden(finalPath, false);
            RaisePair(kEventAttemptEnd, number, 0);
            return;
        }
        hasher.Stop();
        Log(1, "[ERROR] multi, download failed! retry=[%d], status=[%d]", number, result.load());
        RaisePair(kEventAttemptEnd, number, result);
        if (!durable) {
            RemoveFile(tempPath);
        }
        if (result == kResultUserCanceled) {
            return; // the temporary file and its trailer stay for the next run
        }
        // Wrong size or digest: the bytes are wrong, not missing, and nothing of them is kept.
        if (result == kResultFileSizeError || result == kResultMd5Failed || !rangeMode) {
            RemoveFile(tempPath);
        }
        if (result == kResultMd5Failed && connectionCount <= 4) {
            RangeModeOff("md5 failed with few connections");
        }
        SleepUnlessCancelled(AttemptBackoffSeconds(number) * 1000LL);
        DestroyConnections();
    }
}

void CMultiDownloader::Impl::SizeConnections() {
    const ConnectionSizing sizing = SizeForMemory(GetAvailableMemory());
    connectionCount = sizing.connections;
    bufferSize = sizing.bufferBytes;
    RaisePair(kEventSizing, connectionCount, bufferSize);
}

bool CMultiDownloader::Impl::PrepareAttempt() {
    cachedBytes = 0;
    file.FlushAndClose();
    {
        std::lock_guard<std::mutex> guard(connectionsLock);
        pending.clear();
    }
    std::map<std::int64_t, std::int64_t> cached;
    // The file is opened before any connection starts, so that no early byte is lost.
    // A trailer's ranges are ranged requests: without range mode the file starts over.
    if (rangeMode && ReadResumeTrailer(tempPath, totalSize, cached) && !cached.empty() && file.Open(tempPath)) {
        Log(3, "[INFO] multi, resume download.");
        std::int64_t missing = 0;
        for (const auto& [from, to] : cached) {
            missing += to - from + 1;
        }
        cachedBytes = totalSize - missing;
        BeginHashing(PresentRanges(cached));
        {
            std::lock_guard<std::mutex> guard(connectionsLock);
            pending.assign(cached.begin(), cached.end());
        }
        // At most the attempt's connection count at once; the monitor starts the
        // others as connections finish.
        for (int i = 0; i < connectionCount && HasPending(); ++i) {
            std::pair<std::int64_t, std::int64_t> next;
            {
                std::lock_guard<std::mutex> guard(connectionsLock);
                next = pending.front();
            }
            if (!StartRange(next.first, next.second, bufferSize, {}, nullptr, nullptr, true) &&
                result == kResultBufferError) {
                break;
            }
        }
        Log(3, "[INFO] multi, total=[%lld], cached=[%lld], undownloaded=[%lld].", LL(totalSize), LL(cachedBytes),
            LL(missing));
        return result != kResultBufferError;
    }
    int error = 0;
    switch (file.Create(tempPath, totalSize, error)) {
    case TempFileResult::DiskFull:
        result = kResultDiskFull;
        RaisePair(kEventFileError, kFileErrorDiskFull, error);
        return false;
    case TempFileResult::NotCreated:
        result = kResultFileOperationFailed;
        RaisePair(kEventFileError, kFileErrorCreate, error);
        return false;
    case TempFileResult::Ok:
        break;
    }
    if (!file.Open(tempPath)) {
        result = kResultFileOperationFailed;
        RaisePair(kEventFileError, kFileErrorCreate, 0);
        return false;
    }
    BeginHashing({});
    if (rangeMode) {
        for (const auto& [from, to] : PlanRanges(totalSize, connectionCount)) {
            StartRange(from, to, bufferSize, {}, nullptr, nullptr);
        }
    } else {
        Log(2, "[WARN] not support range download.");
        StartRange(0, -1, bufferSize, {}, nullptr, nullptr);
    }
    return result != kResultBufferError;
}

bool CMultiDownloader::Impl::StartRange(std::int64_t from, std::int64_t to, std::int64_t buffer, std::string address,
                                        RangeConnection* restartOf, RangeConnection* splitOf, bool fromPending) {
    const std::int64_t minimum = connectionCount <= 1 ? kMinimumBufferSingle : kMinimumBufferMany;
    if (buffer < minimum) {
        Log(1, "[ERROR] multi, buffer size [%lld] less than minimum [%lld] for %d threads.", LL(buffer), LL(minimum),
            connectionCount);
        result = kResultBufferError;
        return false;
    }
    if (buffer < kSmallBuffer) {
        Log(2, "[WARN] multi, free memory less 1MB, using reduced buffer size=[%d].", static_cast<int>(buffer));
    }
    auto connection = std::make_unique<RangeConnection>();
    if (address.empty()) {
        address = TakeLeastUsedAddress(addressUses);
    }
    bool started = connection->Setup(url, from, to, address, tempPath);
    if (started) {
        connection->SetTarget(totalSize, buffer, &owner);
        if (hashing && totalSize > 0) {
            // While the package is hashed as it arrives, its front is fetched first
            // when the processor is the bottleneck (a free local link): the digest
            // then runs beside the download instead of after it.
            connection->SetPrioritySteps(static_cast<int>(kPrioritySteps * from / totalSize));
        }
        connection->SetEndNotifier([this] {
            if (runningTransfers.fetch_sub(1) != 1) {
                return;
            }
            {
                std::lock_guard<std::mutex> guard(wakeLock);
                allEnded = true;
            }
            wake.notify_all();
        });
        RaiseText(kEventHostIp, address);
        RaiseNumber(kEventRangeStarted, connection->Remaining());
        connection->handled = false;
        runningTransfers.fetch_add(1);
        started = connection->Start();
        if (!started) {
            runningTransfers.fetch_sub(1);
        }
    }
    std::lock_guard<std::mutex> guard(connectionsLock);
    if (fromPending && !pending.empty()) {
        // The range moves from the waiting list to its connection under one lock
        // (a connection that did not start is restarted by the monitor).
        pending.pop_front();
    }
    if (started) {
        // The hand-over happens under the lock, so a checkpoint sees each missing
        // byte in exactly one connection.
        if (restartOf != nullptr) {
            restartOf->superseded = true;
        }
        if (splitOf != nullptr) {
            splitOf->ShrinkEnd(from - 1);
        }
        if (cancelled) {
            connection->Cancel();
        }
    } else if (restartOf != nullptr || splitOf != nullptr) {
        // Its range stays with the connection it was to take over from.
        connection->superseded = true;
        connection->handled = true;
    }
    // A connection that never started is retired as Failed; the monitor collects it.
    connections.push_back(std::move(connection));
    return started;
}

// ---- the monitor ----

void CMultiDownloader::Impl::Monitor() {
    bool keepGoing = true;
    bool moreFinished = false;
    while (keepGoing) {
        const std::int64_t passStart = Downloaded(true);
        // A pass that stopped at its limit of finished connections left more to
        // collect: the next pass takes them at once instead of after a pause, so the
        // end of an attempt (when all connections finish together) is not drawn out.
        // When the last running transfer ends the pause is cut short, so the
        // attempt (or the start of waiting ranges) does not wait out the pass.
        // Splits keep the pass's rhythm: a connection that ends while others run
        // waits for it, by when the ranges that were merely fast have ended too
        // and only the slow ones are split (splitting a fast range would fetch
        // again what the server has already sent into the socket).
        if (!moreFinished) {
            std::unique_lock<std::mutex> guard(wakeLock);
            wake.wait_for(guard, std::chrono::milliseconds(kMonitorPassMs), [this] { return allEnded; });
            allEnded = false;
        }
        ReportProgress();
        Checkpoint();
        StartPending();

        std::vector<RangeConnection*> finished;
        bool active = false;
        {
            std::lock_guard<std::mutex> guard(connectionsLock);
            for (auto& connection : connections) {
                if (!IsFinalState(connection->State())) {
                    active = true;
                } else if (!connection->handled) {
                    connection->handled = true;
                    finished.push_back(connection.get());
                    if (static_cast<int>(finished.size()) == kFinishedPerPass) {
                        break;
                    }
                }
            }
        }
        moreFinished = static_cast<int>(finished.size()) == kFinishedPerPass;
        keepGoing = active || moreFinished || HasPending();

        for (RangeConnection* connection : finished) {
            const int mapped = ConnectionResult(*connection);
            if (mapped != 0) {
                result = mapped;
            }
            const std::string effective = connection->EffectiveUrl();
            if (IsBlockPageUrl(effective)) {
                Log(2, "[WARN] multi, redirected to a block page=[%s].", effective.c_str());
                RangeModeOff("block page");
            }
            const bool mayRestart = keepGoing && rangeMode;
            bool startedNew = false;
            switch (connection->State()) {
            case ConnectionState::Succeeded:
                if (rangeMode) {
                    const int splits = FlowRateDecision(CountActive() + 1) + 1;
                    for (int i = 0; i < splits && SplitRange(connection->Address()); ++i) {
                        startedNew = true;
                    }
                }
                break;
            case ConnectionState::Failed:
                if (mayRestart) {
                    startedNew = Restart(*connection);
                } else if (rangeMode) {
                    startedNew = RestartLast(*connection);
                }
                break;
            case ConnectionState::Cancelled:
                result = kResultUserCanceled;
                break;
            default:
                Log(1, "[ERROR] multi, status=[%d], curl_error=[%d].", static_cast<int>(connection->State()),
                    connection->CurlResult());
                result = kResultDownloadFailed;
                break;
            }
            if (Downloaded(true) != passStart) {
                noProgress = 0;
            } else if (result != 0) {
                ++noProgress;
            }
            if (noProgress >= noProgressLimit) {
                Log(1, "[ERROR] multi, too many errors without progress (cnt=%d >= %d), break.", noProgress,
                    noProgressLimit);
                return;
            }
            if (startedNew) {
                keepGoing = true;
                result = 0;
            }
        }
    }
}

int CMultiDownloader::Impl::ConnectionResult(const RangeConnection& connection) {
    const int code = connection.CurlResult();
    const int status = connection.HttpStatus();
    const ConnectionState state = connection.State();
    int mapped = 0;
    if (code != CURLE_OK && code != CURLE_WRITE_ERROR && code != CURLE_ABORTED_BY_CALLBACK) {
        Log(1, "[ERROR] multi, curl_error=[%d][%s].", code, curl_easy_strerror(static_cast<CURLcode>(code)));
        if (code == CURLE_RANGE_ERROR) {
            RangeModeOff("range error");
        }
        mapped = ResultForCurlCode(code);
    }
    // A transport error after the whole range arrived does not fail the range.
    if (state == ConnectionState::Succeeded) {
        return 0;
    }
    if (status == 416) {
        RangeModeOff("http 416");
        mapped = kResultReceiveFailed;
    } else if (status == 0 && code == CURLE_OPERATION_TIMEDOUT) {
        mapped = kResultTimeout;
    }
    if (connection.RangeRejected()) {
        RangeModeOff("range not honoured");
        mapped = mapped != 0 ? mapped : kResultReceiveFailed;
    }
    // A connection that failed without a libcurl error (a stall, a refused answer,
    // a short body) still fails: its range is missing.
    if (state == ConnectionState::Failed && mapped == 0) {
        mapped = connection.FailResult() != 0 ? connection.FailResult() : kResultDownloadFailed;
    }
    return mapped;
}

bool CMultiDownloader::Impl::Restart(RangeConnection& connection) {
    // From the first byte not in the file: what was received but not written is fetched again.
    const std::int64_t from = connection.RangeStart() + connection.Saved();
    const std::int64_t to = connection.EffectiveEnd();
    if (from > to) {
        return false; // everything is in the file already
    }
    Log(3, "[INFO] multi, failed, redownload range(%lld~%lld).", LL(from), LL(to));
    return StartRange(from, to, RangeBufferSizeFor(GetAvailableMemory()), {}, &connection, nullptr);
}

bool CMultiDownloader::Impl::RestartLast(RangeConnection& connection) {
    // The last busy range failed: rather than lose the attempt for one range, fetch
    // it again after the back-off, a few times.
    if (lastRangeRetries >= kLastRangeRetries || cancelled) {
        return false;
    }
    const int retry = lastRangeRetries++;
    Log(2, "[WARN] multi, last range failed, retry=[%d/%d].", retry + 1, kLastRangeRetries);
    SleepUnlessCancelled(AttemptBackoffSeconds(retry) * 1000LL);
    return !cancelled && Restart(connection);
}

void CMultiDownloader::Impl::StartPending() {
    while (!cancelled && HasPending() && CountActive() < connectionCount) {
        std::pair<std::int64_t, std::int64_t> next;
        {
            std::lock_guard<std::mutex> guard(connectionsLock);
            next = pending.front();
        }
        if (!StartRange(next.first, next.second, RangeBufferSizeFor(GetAvailableMemory()), {}, nullptr, nullptr,
                        true) &&
            result == kResultBufferError) {
            return;
        }
    }
}

bool CMultiDownloader::Impl::HasPending() {
    std::lock_guard<std::mutex> guard(connectionsLock);
    return !pending.empty();
}

bool CMultiDownloader::Impl::SplitRange(const std::string& address) {
    RangeConnection* source = nullptr;
    std::int64_t newStart = 0;
    std::int64_t end = 0;
    {
        std::lock_guard<std::mutex> guard(connectionsLock);
        for (auto& connection : connections) {
            if (connection->State() == ConnectionState::Running &&
                PlanSplit(connection->EffectiveEnd(), connection->Remaining(), newStart)) {
                source = connection.get();
                end = connection->EffectiveEnd();
                break;
            }
        }
    }
    if (source == nullptr) {
        return false;
    }
    return StartRange(newStart, end, RangeBufferSizeFor(GetAvailableMemory()), address, nullptr, source);
}

int CMultiDownloader::Impl::FlowRateDecision(int candidates) {
    const std::uint64_t machine = GetMachineRxBytes();
    if (machine == machineSnapshot) {
        return 0;
    }
    const std::int64_t task = Downloaded(false);
    double rate = 0;
    const int decision = FlowDecision(task - taskSnapshot, static_cast<std::int64_t>(machine - machineSnapshot),
                                      candidates, connectionCount, rate);
    if (rate >= 0) {
        Log(3, "[INFO] thread_cnt=[%d], flow_rate=[%.02f].", std::min(candidates, kMaxConnections), rate);
    }
    machineSnapshot = machine;
    taskSnapshot = task;
    return decision;
}

int CMultiDownloader::Impl::CountActive() {
    std::lock_guard<std::mutex> guard(connectionsLock);
    return static_cast<int>(
        std::count_if(connections.begin(), connections.end(), [](const auto& c) { return !IsFinalState(c->State()); }));
}

void CMultiDownloader::Impl::ReportProgress() {
    const std::int64_t done = Downloaded(true);
    if (done == lastReported) {
        return;
    }
    lastReported = done;
    const std::int64_t seconds = std::max<std::int64_t>(1, NowSeconds() - attemptStart);
    DownloadEvent event;
    event.type = kEventProgress;
    event.total = totalSize;
    event.downloaded = done;
    event.speed = static_cast<std::int32_t>(std::min<std::int64_t>(Downloaded(false) / seconds, INT32_MAX));
    Raise(std::move(event));
}

void CMultiDownloader::Impl::Checkpoint() {
    const std::int64_t done = Downloaded(true);
    if (done < checkpointMark) {
        checkpointMark = 0;
    }
    if (done - checkpointMark < kCheckpointBytes) {
        return;
    }
    checkpointMark = done;
    // One checkpoint at a time, and every one is joined before the file is closed.
    JoinCheckpoint();
    try {
        checkpointThread = std::thread([this] { WriteResumeTrailer(); });
    } catch (const std::system_error&) {
        WriteResumeTrailer();
    }
}

void CMultiDownloader::Impl::JoinCheckpoint() {
    if (checkpointThread.joinable()) {
        checkpointThread.join();
    }
}

bool CMultiDownloader::Impl::WriteResumeTrailer() {
    Ranges ranges;
    {
        std::lock_guard<std::mutex> guard(connectionsLock);
        ranges = IncompleteRangesLocked();
    }
    return file.WriteTrailer(totalSize, ranges);
}

Ranges CMultiDownloader::Impl::IncompleteRangesLocked() {
    // Every byte not known to be in the file, whatever state its connection ended
    // in (a succeeded one may have failed to write), plus the ranges still waiting
    // for a connection. A restarted range is covered by its successor.
    std::vector<RangeProgress> progress;
    for (const auto& connection : connections) {
        if (!connection->superseded) {
            progress.push_back({connection->RangeStart(), connection->Saved(), connection->EffectiveEnd()});
        }
    }
    Ranges ranges = MissingRanges(progress);
    ranges.insert(ranges.end(), pending.begin(), pending.end());
    return ranges;
}

bool CMultiDownloader::Impl::AllRangesComplete() {
    std::lock_guard<std::mutex> guard(connectionsLock);
    return IncompleteRangesLocked().empty();
}

void CMultiDownloader::Impl::FinishConnections() {
    {
        std::lock_guard<std::mutex> guard(connectionsLock);
        for (auto& connection : connections) {
            connection->Cancel();
        }
    }
    // Only this thread changes the list, so it can be walked without the lock here.
    for (auto& connection : connections) {
        connection->Join();
    }
}

void CMultiDownloader::Impl::DestroyConnections() {
    std::list<std::unique_ptr<RangeConnection>> finished;
    {
        std::lock_guard<std::mutex> guard(connectionsLock);
        finished.swap(connections);
    }
    finished.clear();
}

bool CMultiDownloader::Impl::FinishFile() {
    RemoveResumeTrailer(tempPath, totalSize);
    CPackageVerifier verifier(expectedMd5);
    VerifyReporter reporter;
    reporter.fileError = [this](int kind, int code) { RaisePair(kEventFileError, kind, code); };
    reporter.md5Computed = [this](const std::string& md5) { RaiseText(kEventFileMd5, md5); };
    reporter.md5Matched = [this] { RaiseType(kEventMd5Matched); };
    int verdict = 0;
    if (!verifier.CheckSize(tempPath, totalSize, true, &reporter, verdict)) {
        result = verdict != 0 ? verdict : kResultFileSizeError;
        return false;
    }
    verifier.SetFirstDigest([this] { return hasher.Finish(); });
    const bool md5Ok = expectedMd5.size() <= 3 || verifier.CheckMd5(tempPath, true, &reporter, verdict);
    hasher.Stop();
    if (!md5Ok) {
        result = verdict != 0 ? verdict : kResultMd5Failed;
        return false;
    }
    int error = 0;
    if (!RenameToFinal(tempPath, finalPath, error)) {
        RaisePair(kEventFileError, kFileErrorRename, error);
        result = kResultFileOperationFailed;
        return false;
    }
    return true;
}

void CMultiDownloader::Impl::BeginHashing(const Ranges& present) {
    hasher.Stop();
    hashing = expectedMd5.size() > 3 && hasher.Begin(tempPath, totalSize, present);
}

Ranges CMultiDownloader::Impl::PresentRanges(const std::map<std::int64_t, std::int64_t>& missing) const {
    // What a resumed file already holds: every byte outside the missing ranges.
    Ranges present;
    std::int64_t next = 0;
    for (const auto& [from, to] : missing) {
        if (from > next) {
            present.emplace_back(next, from - 1);
        }
        next = std::max(next, to + 1);
    }
    if (next < totalSize) {
        present.emplace_back(next, totalSize - 1);
    }
    return present;
}

void CMultiDownloader::Impl::RangeModeOff(const char* reason) {
    if (rangeMode) {
        Log(2, "[WARN] multi, range mode off (%s); the next attempt uses one connection.", reason);
    }
    rangeMode = false;
}

void CMultiDownloader::Impl::SleepUnlessCancelled(std::int64_t ms) {
    constexpr std::int64_t kLongestMs = 24LL * 3600 * 1000; // a huge test scale must not overflow the clock
    std::unique_lock<std::mutex> guard(wakeLock);
    wake.wait_for(guard, std::chrono::milliseconds(std::min(ScaledMs(ms), kLongestMs)),
                  [this] { return cancelled.load(); });
}

std::int64_t CMultiDownloader::Impl::Downloaded(bool withCache) {
    std::lock_guard<std::mutex> guard(connectionsLock);
    std::int64_t sum = withCache ? cachedBytes.load() : 0;
    for (const auto& connection : connections) {
        // A restarted connection's successor fetches again from its first unsaved
        // byte: of the old one only what reached the file counts, so no byte is
        // counted twice.
        sum += connection->superseded ? connection->Saved() : connection->Received();
    }
    return sum;
}

} // namespace ns_ZOR
