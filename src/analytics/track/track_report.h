// The process-wide legacy track report: facts of the run recorded by every subsystem,
// posted as one JSON object at the end of the run and kept in the temporary folder.
#pragma once

#include <atomic>
#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class CJsonDoc;

// A dependent product's results, reported per product id.
struct BindTask {
    int forkFlag = 0;
    std::int64_t downStart = 0;
    std::int64_t downEnd = 0;
    int downFailCode = 0;
    std::int64_t installStart = 0;
    std::int64_t installEnd = 0;
    int installFailCode = 0;
    std::string serverXmlMd5;
};

// What the crash handler learnt about the fault.
struct CrashRecord {
    bool crashed = false;
    std::uint32_t code = 0;
    std::uint64_t address = 0;
    std::uint64_t offset = 0;
    std::wstring modulePath;
    std::wstring sectionName;
};

// The report's view of time, replaceable so that tests can fix the clock.
struct TrackReportClock {
    std::function<std::int64_t()> now;      // seconds since 1970
    std::function<std::wstring()> timeText; // local time as "%Y%m%d%H%M%S"
};

// The base address used when no ServerHost has been configured.
inline constexpr wchar_t kDefaultReportServerHost[] = L"http://127.0.0.1:8470/";

class TrackReport {
public:
    TrackReport();
    TrackReport(const TrackReport&) = delete;
    TrackReport& operator=(const TrackReport&) = delete;

    // Back to the state of a fresh process (start time now, default clock and
    // server); tests call it between cases.
    void Reset();
    void SetClock(TrackReportClock clock);

    // Fields: UTF-8 text, replaced when set again. Waits while a report is being posted.
    void SetField(const std::string& key, const std::string& value);
    // The value, or empty when the key was never set.
    std::string GetField(const std::string& key) const;

    // Appends {"key":value} to remark1 unless an identical entry is there already.
    void AddRemark(const std::wstring& key, const std::wstring& value, bool isText);
    // Appends the remark form of an installer event record to remark2 (at most 100
    // entries); records that are too long or not of the accepted form are dropped.
    void AddInstallerEvent(const std::wstring& message);
    std::vector<std::wstring> Remarks1() const;
    std::vector<std::wstring> Remarks2() const;

    // One more occurrence of a server address or a download URL.
    void AddCdnAddress(const std::string& address);
    void AddCdnUrl(const std::string& url);

    // Dependent results; the task entry is created on first use.
    void SetBindForkFlag(int taskId, int flag);
    void SetBindServerXmlMd5(int taskId, const std::string& md5);
    void SetBindDownFailCode(int taskId, int code);
    void SetBindInstallFailCode(int taskId, int code);
    void SetBindDownTimes(int taskId, std::int64_t start, std::int64_t end);
    void SetBindInstallTimes(int taskId, std::int64_t start, std::int64_t end);
    std::map<int, BindTask> BindTasks() const;

    void RecordCrash(std::uint32_t code, std::uint64_t address, std::uint64_t offset, const std::wstring& modulePath,
                     const std::wstring& sectionName);
    CrashRecord Crash() const;

    void SetWindowInitialised(bool value) { windowInitialised_ = value; }
    bool IsWindowInitialised() const { return windowInitialised_; }
    void SetBindMode(bool value) { bindMode_ = value; }
    bool IsBindMode() const { return bindMode_; }
    void SetFirstInstall(bool value) { firstInstall_ = value; }
    bool IsFirstInstall() const { return firstInstall_; }

    // The platform server's base address; a "/" is appended when missing, and an
    // empty value restores the default so that the base is always a usable URL.
    void SetServerHost(const std::wstring& host);
    std::wstring GetServerHost() const;

    void SetWebTrackId(const std::wstring& id);
    std::wstring GetWebTrackId() const;
    void SetInstallerLogPath(const std::wstring& path);
    std::wstring GetInstallerLogPath() const;

    // Posts the report (one per bind task in bind mode) and writes its local copy.
    // Sends what the fields hold: callers copy the task results in first (the
    // install manager's FillReportFields). Does nothing before the window is
    // initialised or while "client_sign" is empty. The answer is not examined.
    void Send(bool privacyPostpone);

private:
    // The per-report values that differ between a normal and a bind report.
    struct Subject {
        std::string productId;
        int downStatus = 0;
        int downCode = 0;
        int installStatus = 0;
        int installCode = 0;
    };
    // Values read once per Send.
    struct Common {
        std::string ownVersion;
        std::string nameDigits;
        std::string cdnAddresses;
        std::string cdnUrls;
        std::int64_t now = 0;
    };

    std::string BuildBody(const Subject& subject, const Common& common, bool privacyPostpone) const;
    void AddBindLists(CJsonDoc& doc) const;
    void SendOne(const Subject& subject, const Common& common, bool privacyPostpone);
    void PostBody(const std::string& body);
    void WriteLocalCopy(const std::string& productId, const std::string& body) const;
    std::int64_t Now() const;

    mutable std::mutex fieldLock_;
    std::map<std::string, std::string> fields_;

    mutable std::mutex bindLock_;
    std::map<int, BindTask> bindTasks_;

    mutable std::mutex listLock_;
    std::map<std::string, int> cdnAddresses_;
    std::map<std::string, int> cdnUrls_;
    std::vector<std::wstring> remark1_;
    std::vector<std::wstring> remark2_;

    mutable std::mutex crashLock_;
    CrashRecord crash_;

    mutable std::mutex hostLock_;
    std::wstring serverHost_ = kDefaultReportServerHost;
    std::wstring webTrackId_;
    std::wstring installerLogPath_;

    mutable std::mutex clockLock_;
    TrackReportClock clock_;
    std::atomic<std::int64_t> startTime_{0};

    std::atomic<bool> windowInitialised_{false};
    std::atomic<bool> bindMode_{false};
    std::atomic<bool> firstInstall_{true};
};

// The process's report, created at static initialisation (which takes the run's start time).
TrackReport& GetTrackReport();

// Text fields: narrow texts are UTF-8 (invalid bytes become U+FFFD), wide texts are converted.
void SetReportField(const std::string& key, const std::string& value);
void SetReportField(const std::string& key, const char* value);
void SetReportField(const std::string& key, const std::wstring& value);
void SetReportField(const std::string& key, const wchar_t* value);
// Integer fields: up to 32 bits stored as unsigned 32-bit decimal (-1 gives
// "4294967295"), wider ones as unsigned 64-bit decimal of the full value.
void SetReportFieldNumber32(const std::string& key, std::uint32_t value);
void SetReportFieldNumber64(const std::string& key, std::uint64_t value);
template <typename T>
concept ReportInteger =
    std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, wchar_t>;
template <ReportInteger T> void SetReportField(const std::string& key, T value) {
    if constexpr (sizeof(T) <= sizeof(std::uint32_t)) {
        SetReportFieldNumber32(key, static_cast<std::uint32_t>(value));
    } else {
        SetReportFieldNumber64(key, static_cast<std::uint64_t>(value));
    }
}
std::string GetReportField(const std::string& key);

void AddRemark(const std::string& key, const std::string& value, bool isText);
void AddInstallerEvent(const std::wstring& message);
void AddCdnAddress(const std::string& address);
void AddCdnUrl(const std::string& url);

void SetBindForkFlag(int taskId, int flag);
void SetBindServerXmlMd5(int taskId, const std::string& md5);
void SetBindDownFailCode(int taskId, int code);
void SetBindInstallFailCode(int taskId, int code);
void SetBindDownTimes(int taskId, std::int64_t start, std::int64_t end);
void SetBindInstallTimes(int taskId, std::int64_t start, std::int64_t end);

void RecordCrash(std::uint32_t code, std::uint64_t address, std::uint64_t offset, const std::wstring& modulePath,
                 const std::wstring& sectionName);

void SetWindowInitialised(bool value);
void SetBindMode(bool value);
void SetFirstInstall(bool value);

void SetReportServerHost(const std::wstring& host);
std::wstring GetReportServerHost();

// Sends what the fields hold at this moment; the caller copies the task results in
// first (the install manager's FillReportFields), then calls this once.
void SendTrackReport(bool privacyPostpone);
