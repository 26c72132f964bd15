// The pending events, the sending thread and analytics start-up.
#include "analytics/events/event_reporter.h"

#include <chrono>
#include <cwchar>

#include "analytics/client/analytics_client.h"
#include "analytics/events/event_names.h"
#include "analytics/events/os_properties.h"
#include "common/simple_log.h"
#include "common/text_probes.h"
#include "download/download_types.h"
#include "platform/platform_paths.h"
#include "platform/text_convert.h"

namespace {

// The staging file's name in the private temporary folder.
constexpr char kStagingFileName[] = "zel_analytics";

// A configuration number: leading decimal digits, 0 when there are none.
std::int64_t DecimalOrZero(const std::wstring& text) {
    // wcstoll skips leading white space and takes a sign, so " 42x" gives 42 and "x" gives 0
    // because end stays at the start; a value out of range is clamped to the long long limits.
    wchar_t* end = nullptr;
    const long long value = std::wcstoll(text.c_str(), &end, 10);
    return end == text.c_str() ? 0 : value;
}

} // namespace

// A function-local static: initialised once even when first called from several threads, and
// destroyed at exit, when its destructor runs Shutdown.
EventReporter& EventReporter::Instance() {
    static EventReporter reporter;
    return reporter;
}

EventReporter& GetEventReporter() {
    return EventReporter::Instance();
}

EventReporter::~EventReporter() {
    Shutdown();
}

// The flags are set under lock_ so a second call returns at once, and stopRequested_ makes the
// woken pass end the thread; the join runs under threadLock_, so no thread is started or joined
// elsewhere meanwhile.
void EventReporter::Shutdown() {
    bool initialised = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (shutDown_) {
            return;
        }
        stopRequested_ = true;
        shutDown_ = true;
        // Copied inside the lock because it is read after the lock is released.
        initialised = initialised_;
    }
    Signal();
    {
        std::lock_guard<std::mutex> guard(threadLock_);
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    // Only after the join, so no Track or Flush of the sending thread runs while the client shuts
    // down.
    if (initialised) {
        qm_analytics::Shutdown();
    }
}

// qm_analytics::Init runs without lock_, so posts and other readers are not blocked while it
// works; lock_ is taken only for the check and for storing the result.
void EventReporter::InitAnalytics(const std::vector<std::string>& serverUrls, const std::string& distinctId,
                                  const std::string& trackingId, bool privacyPostpone) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (initialised_ || shutDown_) {
            return;
        }
    }
    const std::string folder = CPlatformPaths::TempFolder();
    if (folder.empty()) {
        Log(1, "[ERROR] analytics, no temporary folder: records unsent at exit are not kept.");
    }
    const std::string stagingPath = folder.empty() ? std::string() : folder + kStagingFileName;
    const bool result = qm_analytics::Init(serverUrls, stagingPath, distinctId);
    {
        std::lock_guard<std::mutex> guard(lock_);
        // A failed Init leaves initialised_ false, so a later call tries again.
        initialised_ = result;
    }
    Log(3, "[INFO] analytics init tid=[%s], did=[%s], privacyPostpone=[%d], result=[%d].", trackingId.c_str(),
        distinctId.c_str(), privacyPostpone ? 1 : 0, result ? 1 : 0);
    // Runs after initialised_ is set, since both registrations are ignored while IsInitialised is
    // false.
    if (result) {
        RegisterSuperProperty("tid", trackingId);
        RegisterOsProperties(privacyPostpone);
    }
    // Events posted before initialisation go out now.
    Signal();
}

bool EventReporter::IsInitialised() const {
    std::lock_guard<std::mutex> guard(lock_);
    return initialised_;
}

void EventReporter::RegisterSuperProperty(const std::string& key, const std::string& value) {
    if (!IsInitialised()) {
        return;
    }
    qm_analytics::PropertiesNode properties;
    properties.SetString(key, value);
    qm_analytics::RegisterSuperProperties(properties);
}

void EventReporter::RegisterOsProperties(bool privacyPostpone) {
    if (!IsInitialised()) {
        return;
    }
    qm_analytics::RegisterSuperProperties(BuildOsProperties(privacyPostpone));
}

void EventReporter::RegisterCommonProperties(const TrackInitParams& params) {
    if (!IsInitialised()) {
        return;
    }
    qm_analytics::PropertiesNode properties;
    // DecimalOrZero turns "1234" into 1234 and an empty or non-numeric ProductID into 0.
    properties.SetInt("pid", DecimalOrZero(params.ProductID));
    properties.SetString("pver", WideToUtf8(params.serverVersion));
    properties.SetString("psource", WideToUtf8(params.Channel));
    properties.SetString("pbrand", WideToUtf8(params.ProductBrand));
    properties.SetString("plang", WideToUtf8(params.languageCode));
    // The name from the server configuration is preferred; ProductName is used only while
    // serverName is empty.
    properties.SetString("pname", WideToUtf8(params.serverName.empty() ? params.ProductName : params.serverName));
    qm_analytics::RegisterSuperProperties(properties);
}

// The lock is handed to the caller by move; RunPass takes recordLock_ around each Track, so the
// sending thread waits there, not while flushing, until the caller drops it.
std::unique_lock<std::mutex> EventReporter::HoldRecords() {
    return std::unique_lock<std::mutex>(recordLock_);
}

void EventReporter::ReportEvent(const std::string& eventName, const std::string& key, const std::string& value) {
    qm_analytics::PropertiesNode properties;
    // An empty key sends the event with no properties at all.
    if (!key.empty()) {
        properties.SetString(key, value);
    }
    PostEvent(eventName, std::move(properties));
}

void EventReporter::ReportPop(const std::string& popName) {
    qm_analytics::PropertiesNode properties;
    properties.SetString("pop_name", popName);
    PostEvent(zel_events::kEventPop, std::move(properties));
}

void EventReporter::ReportClick(const std::string& popName, const std::string& button, std::uint16_t progressRate) {
    qm_analytics::PropertiesNode properties;
    properties.SetString("pop_name", popName);
    if (!button.empty()) {
        properties.SetString("button", button);
    }
    // A rate of 0 is left out, so it cannot be told apart from a click that carries no progress.
    if (progressRate != 0) {
        properties.SetInt("progress_rate", progressRate);
    }
    PostEvent(zel_events::kEventClick, std::move(properties));
}

void EventReporter::ReportCoverClick(const std::wstring& coverVersion, const std::string& button) {
    qm_analytics::PropertiesNode properties;
    properties.SetString("pop_name", zel_events::kPopDownloaderCover);
    properties.SetString("cover_version", WideToUtf8(coverVersion));
    properties.SetString("button", button);
    PostEvent(zel_events::kEventClick, std::move(properties));
}

void EventReporter::ReportConfig(const std::wstring& name, const std::wstring& exeName, std::int64_t packageSize,
                                 const std::wstring& packageUrl, const std::wstring& md5, const std::wstring& x64Url,
                                 const std::wstring& x64Md5, const std::wstring& arm64Url, const std::wstring& arm64Md5,
                                 int errorCode) {
    qm_analytics::PropertiesNode properties;
    properties.SetString("name", WideToUtf8(name));
    properties.SetString("exe_name", WideToUtf8(exeName));
    properties.SetInt("pkg_size", packageSize);
    properties.SetString("pkg_url", WideToUtf8(packageUrl));
    properties.SetString("pkg_md5", WideToUtf8(md5));
    properties.SetString("x64_pkg_url", WideToUtf8(x64Url));
    properties.SetString("x64_pkg_md5", WideToUtf8(x64Md5));
    properties.SetString("arm64_pkg_url", WideToUtf8(arm64Url));
    properties.SetString("arm64_pkg_md5", WideToUtf8(arm64Md5));
    properties.SetInt("error_code", errorCode);
    properties.SetString("error_msg", ns_ZOR::GetCurlErrorText(errorCode));
    PostEvent(zel_events::kEventConfig, std::move(properties));
}

void EventReporter::ReportDns(const std::string& domain, const std::string& ipList) {
    qm_analytics::PropertiesNode properties;
    properties.SetString("domain", domain);
    properties.SetString("ip", ipList);
    PostEvent(zel_events::kEventDns, std::move(properties));
}

void EventReporter::ReportDownload(const DownloadEventInfo& info) {
    qm_analytics::PropertiesNode properties;
    properties.SetString("type", info.type);
    properties.SetString("state", info.state);
    properties.SetString("domain", info.domain);
    properties.SetInt("resumedown", info.resumedown);
    properties.SetInt("times", info.times);
    properties.SetInt("speed", info.speed);
    properties.SetInt("duration", info.duration);
    properties.SetInt("error_code", info.error_code);
    properties.SetString("error_msg", info.error_msg);
    properties.SetInt("thread", info.thread);
    properties.SetInt("buffer", info.buffer);
    PostEvent(zel_events::kEventDownload, std::move(properties));
}

void EventReporter::ReportInstall(const std::string& type, const std::string& state, int times, int speed, int duration,
                                  int errorCode, bool isFirstInstall) {
    qm_analytics::PropertiesNode properties;
    properties.SetString("type", type);
    properties.SetString("state", state);
    properties.SetInt("times", times);
    properties.SetInt("speed", speed);
    properties.SetInt("duration", duration);
    properties.SetInt("error_code", errorCode);
    properties.SetString("error_msg", WideToUtf8(GetInstallerExitText(errorCode)));
    properties.SetInt("is_first_install", isFirstInstall ? 1 : 0);
    PostEvent(zel_events::kEventInstall, std::move(properties));
}

void EventReporter::ReportCrash(const std::string& address, const std::string& offset, const std::wstring& fileName,
                                const std::wstring& sectionName, std::int64_t code) {
    qm_analytics::PropertiesNode properties;
    properties.SetString("crashaddr", address);
    properties.SetString("crashoffset", offset);
    properties.SetString("crashfilename", WideToUtf8(fileName));
    properties.SetString("crashsection", WideToUtf8(sectionName));
    properties.SetInt("error_code", code);
    // Crash events carry an empty "error_msg".
    properties.SetString("error_msg", "");
    PostEvent(zel_events::kEventCrash, std::move(properties));
}

void EventReporter::ReportStartProduct(std::int64_t launchResult) {
    qm_analytics::PropertiesNode properties;
    properties.SetInt("error_code", launchResult);
    properties.SetString("error_msg", WideToUtf8(GetShellExecuteErrorText(launchResult)));
    PostEvent(zel_events::kEventStartProduct, std::move(properties));
}

void EventReporter::ReportRedeemFailed(const std::string& page, int error) {
    qm_analytics::PropertiesNode properties;
    properties.SetString("page", page);
    properties.SetInt("error", error);
    PostEvent(zel_events::kEventRedeemFailed, std::move(properties));
}

// The key is the queue size, and pending_ only shrinks by being swapped out whole, so keys run 0,
// 1, 2 in posting order and the map sends in that order; after a pass takes three events the next
// post gets key 0 again. posted_ is the count WaitUntilSent measures against.
void EventReporter::PostEvent(const std::string& eventName, qm_analytics::PropertiesNode properties) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        const int key = static_cast<int>(pending_.size());
        pending_.emplace(key, PendingEvent{eventName, std::move(properties)});
        ++posted_;
    }
    EnsureThread();
}

// Locks go threadLock_ then lock_, the same order StopSending uses, so the two cannot deadlock.
void EventReporter::EnsureThread() {
    bool shutDown = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        shutDown = shutDown_;
    }
    // After Shutdown no thread is started, and Shutdown holds the thread lock
    // while the send in progress ends: a post then only wakes the thread, so
    // posting never waits for a server.
    if (!shutDown) {
        std::lock_guard<std::mutex> threadGuard(threadLock_);
        std::unique_lock<std::mutex> guard(lock_);
        // A thread is started when none exists or the last one has ended; threadEnded_ is cleared
        // under lock_ first, so a StopSending waiting on it sees the new thread as running.
        if (!shutDown_ && (!thread_.joinable() || threadEnded_)) {
            // A thread that StopSending let end is joined (it has returned), and a
            // new one sends what was posted since.
            threadEnded_ = false;
            // lock_ is released before the join so other posts are not held up while it waits.
            guard.unlock();
            if (thread_.joinable()) {
                thread_.join();
            }
            thread_ = std::thread(&EventReporter::SendingThread, this);
        }
    }
    // A running thread is woken too, so its next pass picks up the event just queued.
    Signal();
}

// The flag is set under wakeLock_, so a signal sent while the thread is busy is not lost; several
// signals before a wait merge into one wake-up.
void EventReporter::Signal() {
    {
        std::lock_guard<std::mutex> guard(wakeLock_);
        wakeSignalled_ = true;
    }
    wakeEvent_.notify_one();
}

void EventReporter::SendingThread() {
    while (RunPass()) {
    }
    Log(3, "[INFO] analytics, exit thread.");
    // Wakes StopSending, which waits on stateChanged_ for the threadEnded_ set in the last pass.
    stateChanged_.notify_all();
}

bool EventReporter::RunPass() {
    {
        std::unique_lock<std::mutex> wake(wakeLock_);
        // The predicate makes spurious wake-ups harmless and returns at once when a signal came
        // before the wait.
        wakeEvent_.wait(wake, [this] { return wakeSignalled_; });
        wakeSignalled_ = false;
    }
    std::map<int, PendingEvent> taken;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!initialised_) {
            // Events wait for initialisation.
            threadEnded_ = stopRequested_;
            return !threadEnded_;
        }
        // The whole queue is taken at once, so posts made during the sends go to a fresh pending_
        // and wait for the next pass.
        taken.swap(pending_);
    }
    for (auto& [key, event] : taken) {
        Log(3, "[INFO] analytics, event=[%s].", event.name.c_str());
        bool shutDown = false;
        {
            std::lock_guard<std::mutex> guard(lock_);
            // Read for each event, so a Shutdown that starts mid-batch stops flushing for the rest
            // of it.
            shutDown = shutDown_;
        }
        {
            // Only Track is under recordLock_, so HoldRecords delays the building of records but
            // not Flush.
            std::lock_guard<std::mutex> hold(recordLock_);
            qm_analytics::Track(event.name, event.properties);
        }
        // At shutdown the rest is only queued: the client's shutdown keeps it in
        // the staging file, and the exit waits for no server.
        if (!shutDown && !qm_analytics::Flush()) {
            Log(1, "[ERROR] analytics flush failed! event=[%s]", event.name.c_str());
        }
        {
            std::lock_guard<std::mutex> guard(lock_);
            // Counted even when the flush failed or was skipped, so WaitUntilSent reports only
            // that the event was handled.
            ++handled_;
        }
        stateChanged_.notify_all();
    }
    // Decided under the lock that PostEvent takes, so an event posted now either
    // is seen here or finds the thread ended and starts a new one.
    std::lock_guard<std::mutex> guard(lock_);
    // With a stop requested and two events posted during this pass, pending_ is not empty, so the
    // thread stays and the next wake-up sends them.
    threadEnded_ = stopRequested_ && pending_.empty();
    return !threadEnded_;
}

// stopRequested_ stays set afterwards, so each thread a later post starts ends once it has emptied
// the queue.
bool EventReporter::StopSending() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopRequested_ = true;
    }
    {
        std::lock_guard<std::mutex> threadGuard(threadLock_);
        // With no thread running there is nothing to wait for, so true is returned at once.
        if (!thread_.joinable()) {
            return true;
        }
    }
    Signal();
    // The deadline is fixed once, so every round of the loop shares the same 5000 ms.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopWaitMs);
    while (true) {
        {
            std::unique_lock<std::mutex> guard(lock_);
            if (!stateChanged_.wait_until(guard, deadline, [this] { return threadEnded_; })) {
                // On time-out the thread is left running and unjoined.
                return false;
            }
        }
        // A post may have started a new thread since the wait saw this one end;
        // only a thread that has ended is joined, so the wait stays bounded.
        std::lock_guard<std::mutex> threadGuard(threadLock_);
        {
            std::lock_guard<std::mutex> guard(lock_);
            // EnsureThread clears threadEnded_ when it starts a thread, so false here means a new
            // thread runs; the loop waits for it up to the same deadline.
            if (!threadEnded_) {
                continue;
            }
        }
        if (thread_.joinable()) {
            // The thread has already left its loop, so the join ends quickly.
            thread_.join();
        }
        return true;
    }
}

bool EventReporter::WaitUntilSent(int timeoutMs) {
    std::unique_lock<std::mutex> guard(lock_);
    // Only events posted before the call count; with posted_ 5 and handled_ 3, the wait ends once
    // two more have been handled, whatever is posted meanwhile.
    const std::uint64_t target = posted_;
    return stateChanged_.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                  [this, target] { return handled_ >= target; });
}

std::size_t EventReporter::PendingCount() const {
    std::lock_guard<std::mutex> guard(lock_);
    // Events taken into the pass in progress are no longer counted.
    return pending_.size();
}
