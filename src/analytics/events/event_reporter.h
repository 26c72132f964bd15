// The process-wide event reporter: every subsystem posts its analytics events
// here and returns at once; one sending thread hands them to the analytics
// client (Track, then Flush) once analytics has been initialised.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "analytics/client/properties_node.h"
#include "analytics/events/download_event_info.h"
#include "analytics/events/track_init_params.h"

class EventReporter {
public:
    // The process's reporter, created on first use and destroyed at process exit.
    static EventReporter& Instance();

    EventReporter() = default;
    // Shutdown, unless it has run.
    ~EventReporter();
    EventReporter(const EventReporter&) = delete;
    EventReporter& operator=(const EventReporter&) = delete;

    // Creates the analytics client once (the staging file is "zel_analytics" in
    // the private temporary folder), then registers "tid" and the OS properties
    // and wakes the sending thread so that events posted before are sent. Does
    // nothing once initialised; a failed attempt may be repeated.
    void InitAnalytics(const std::vector<std::string>& serverUrls, const std::string& distinctId,
                       const std::string& trackingId, bool privacyPostpone);
    bool IsInitialised() const;

    // One text super property; ignored before the client exists.
    void RegisterSuperProperty(const std::string& key, const std::string& value);
    void RegisterOsProperties(bool privacyPostpone);
    // "pid", "pver", "psource", "pbrand", "plang", "pname".
    void RegisterCommonProperties(const TrackInitParams& params);

    // While the returned lock is held the sending thread builds no record, so a
    // record carries either none or all of a set of registrations made meanwhile.
    [[nodiscard]] std::unique_lock<std::mutex> HoldRecords();

    // The catalogue: each builds the event's properties, queues it and returns.
    // Texts given as std::string are UTF-8; wide texts are converted to it.
    // The property is set only when key is not empty.
    void ReportEvent(const std::string& eventName, const std::string& key = {}, const std::string& value = {});
    void ReportPop(const std::string& popName);
    // "button" only when not empty, "progress_rate" only when not 0.
    void ReportClick(const std::string& popName, const std::string& button, std::uint16_t progressRate = 0);
    void ReportCoverClick(const std::wstring& coverVersion, const std::string& button);
    // error_msg is GetCurlErrorText of errorCode.
    void ReportConfig(const std::wstring& name, const std::wstring& exeName, std::int64_t packageSize,
                      const std::wstring& packageUrl, const std::wstring& md5, const std::wstring& x64Url,
                      const std::wstring& x64Md5, const std::wstring& arm64Url, const std::wstring& arm64Md5,
                      int errorCode);
    void ReportDns(const std::string& domain, const std::string& ipList);
    void ReportDownload(const DownloadEventInfo& info);
    // error_msg is GetInstallerExitText of errorCode.
    void ReportInstall(const std::string& type, const std::string& state, int times, int speed, int duration,
                       int errorCode, bool isFirstInstall);
    // address: the faulting address as "0x%08X"; offset: its decimal offset in
    // the module's section.
    void ReportCrash(const std::string& address, const std::string& offset, const std::wstring& fileName,
                     const std::wstring& sectionName, std::int64_t code);
    // error_msg is GetShellExecuteErrorText of the launch result.
    void ReportStartProduct(std::int64_t launchResult);
    void ReportRedeemFailed(const std::string& page, int error);

    // Queues one event; the sending thread is started by the first one.
    void PostEvent(const std::string& eventName, qm_analytics::PropertiesNode properties);

    // Asks the sending thread to end once every pending event has been handed to
    // the client, and waits for it at most 5000 ms. True when it has ended.
    bool StopSending();

    // Ends the sending thread after the send in progress, if any (what is still
    // pending is queued in the client unsent), then, when initialised, shuts the
    // client down, which writes its unsent records to the staging file. Runs
    // once; afterwards events are only kept pending and analytics cannot start.
    void Shutdown();

    // Waits at most timeoutMs until every event posted before the call has been
    // tracked and flushed (whether or not a server took it); true at once when
    // none is outstanding. False on time-out, which is what happens while
    // analytics is not initialised and events wait for it.
    bool WaitUntilSent(int timeoutMs);

    // Pending events (not yet taken by the sending thread).
    std::size_t PendingCount() const;

    static constexpr int kStopWaitMs = 5000;

private:
    struct PendingEvent {
        std::string name;
        qm_analytics::PropertiesNode properties;
    };

    void EnsureThread();
    void Signal();
    void SendingThread();
    // One pass; false when the thread is to end.
    bool RunPass();

    // Guards pending_, the counters and the flags below.
    mutable std::mutex lock_;
    std::map<int, PendingEvent> pending_;
    std::uint64_t posted_ = 0;  // events ever posted
    std::uint64_t handled_ = 0; // events tracked and flushed
    bool initialised_ = false;
    bool stopRequested_ = false;
    bool shutDown_ = false; // Shutdown runs: queue what is left, send nothing more
    bool threadEnded_ = false;
    std::condition_variable stateChanged_; // handled_ or threadEnded_ moved

    // The wake event: auto-reset, one signal wakes one pass.
    std::mutex wakeLock_;
    std::condition_variable wakeEvent_;
    bool wakeSignalled_ = false;

    std::mutex threadLock_; // guards starting and joining the thread
    std::thread thread_;

    std::mutex recordLock_; // HoldRecords
};

// EventReporter::Instance().
EventReporter& GetEventReporter();
