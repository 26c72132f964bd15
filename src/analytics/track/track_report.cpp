// The legacy track report's state, its JSON body, the POST to the platform
// server and the local copy in the temporary folder.
#include "analytics/track/track_report.h"

#include <cstdio>

#include "analytics/track/track_report_texts.h"
#include "common/folder_probes.h"
#include "common/json_doc.h"
#include "common/process_probes.h"
#include "common/registry_settings.h"
#include "common/simple_log.h"
#include "common/text_probes.h"
#include "common/version_text.h"
#include "net/curl_request.h"
#include "platform/file_stream.h"
#include "platform/local_clock.h"
#include "platform/locale_info.h"
#include "platform/platform_paths.h"
#include "platform/screen_info.h"
#include "platform/text_convert.h"
#include "platform/time_zone.h"

namespace {

// Installer events beyond this count are dropped without notice; remark1 has no such limit.
constexpr std::size_t kMaxInstallerEvents = 100;
// PostBody appends the stored client_sign value directly after this path, without encoding it.
constexpr char kTrackPath[] = "rest/v2/downloader/track?client_sign=";

// The real clock and time text. SetClock can replace them, and Reset restores them.
TrackReportClock DefaultClock() {
    return {&UnixTimeNow, &GetTimeText};
}

// Text as valid UTF-8: invalid bytes become U+FFFD, so the body is always valid JSON text.
std::string CleanUtf8(const std::string& text) {
    // A round trip through wide text replaces invalid bytes with U+FFFD.
    return WideToUtf8(Utf8ToWide(text));
}

// snprintf cuts output at 95 characters and always terminates it. The longest format used here,
// "%d:%lld,%lld", produces at most 53 characters.
template <typename... Args> std::string Format(const char* format, Args... args) {
    char text[96];
    std::snprintf(text, sizeof(text), format, args...);
    return text;
}

} // namespace

// The start time comes from whichever clock is installed at construction.
TrackReport::TrackReport() : clock_(DefaultClock()) {
    startTime_ = Now();
}

// Restores the state of a new report. The default clock is restored before startTime_ is read, so
// the new start time comes from real time. Each lock is taken on its own.
void TrackReport::Reset() {
    {
        std::lock_guard<std::mutex> guard(clockLock_);
        clock_ = DefaultClock();
    }
    startTime_ = Now();
    {
        std::lock_guard<std::mutex> guard(fieldLock_);
        fields_.clear();
    }
    {
        std::lock_guard<std::mutex> guard(bindLock_);
        bindTasks_.clear();
    }
    {
        std::lock_guard<std::mutex> guard(listLock_);
        cdnAddresses_.clear();
        cdnUrls_.clear();
        remark1_.clear();
        remark2_.clear();
    }
    {
        std::lock_guard<std::mutex> guard(crashLock_);
        crash_ = CrashRecord{};
    }
    {
        std::lock_guard<std::mutex> guard(hostLock_);
        serverHost_ = kDefaultReportServerHost;
        webTrackId_.clear();
        installerLogPath_.clear();
    }
    windowInitialised_ = false;
    bindMode_ = false;
    firstInstall_ = true;
}

void TrackReport::SetClock(TrackReportClock clock) {
    std::lock_guard<std::mutex> guard(clockLock_);
    clock_ = std::move(clock);
}

// Locking stops SetClock from swapping the clock halfway through a call.
std::int64_t TrackReport::Now() const {
    std::lock_guard<std::mutex> guard(clockLock_);
    return clock_.now();
}

// Both texts are cleaned before the lock is taken, so conversion never blocks other field users. A
// later value for the same key replaces the earlier one.
void TrackReport::SetField(const std::string& key, const std::string& value) {
    std::string cleanKey = CleanUtf8(key);
    std::string cleanValue = CleanUtf8(value);
    std::lock_guard<std::mutex> guard(fieldLock_);
    fields_[std::move(cleanKey)] = std::move(cleanValue);
}

std::string TrackReport::GetField(const std::string& key) const {
    std::lock_guard<std::mutex> guard(fieldLock_);
    const auto it = fields_.find(key);
    // A missing key and a key set to empty both return empty text. The key is looked up as given,
    // not cleaned.
    return it == fields_.end() ? std::string() : it->second;
}

// An entry whose formatted text is already listed is ignored. The check is a linear scan over
// remark1.
void TrackReport::AddRemark(const std::wstring& key, const std::wstring& value, bool isText) {
    std::wstring entry = RemarkEntry(key, value, isText);
    std::lock_guard<std::mutex> guard(listLock_);
    for (const std::wstring& existing : remark1_) {
        if (existing == entry) {
            return;
        }
    }
    remark1_.push_back(std::move(entry));
}

void TrackReport::AddInstallerEvent(const std::wstring& message) {
    std::wstring entry;
    // Messages that InstallerEventEntry rejects leave no entry.
    if (!InstallerEventEntry(message, entry)) {
        return;
    }
    std::lock_guard<std::mutex> guard(listLock_);
    if (remark2_.size() < kMaxInstallerEvents) {
        remark2_.push_back(std::move(entry));
    }
}

// Returns a copy, so callers can iterate without holding listLock_.
std::vector<std::wstring> TrackReport::Remarks1() const {
    std::lock_guard<std::mutex> guard(listLock_);
    return remark1_;
}

std::vector<std::wstring> TrackReport::Remarks2() const {
    std::lock_guard<std::mutex> guard(listLock_);
    return remark2_;
}

void TrackReport::AddCdnAddress(const std::string& address) {
    std::lock_guard<std::mutex> guard(listLock_);
    // Keys are the cleaned text, so repeats of one address raise a single counter.
    ++cdnAddresses_[CleanUtf8(address)];
}

void TrackReport::AddCdnUrl(const std::string& url) {
    std::lock_guard<std::mutex> guard(listLock_);
    ++cdnUrls_[CleanUtf8(url)];
}

void TrackReport::SetBindForkFlag(int taskId, int flag) {
    std::lock_guard<std::mutex> guard(bindLock_);
    // operator[] creates a default task on first use, so any bind setter adds the task id to the
    // lists reported later.
    bindTasks_[taskId].forkFlag = flag;
}

void TrackReport::SetBindServerXmlMd5(int taskId, const std::string& md5) {
    std::lock_guard<std::mutex> guard(bindLock_);
    bindTasks_[taskId].serverXmlMd5 = md5;
}

void TrackReport::SetBindDownFailCode(int taskId, int code) {
    std::lock_guard<std::mutex> guard(bindLock_);
    bindTasks_[taskId].downFailCode = code;
}

void TrackReport::SetBindInstallFailCode(int taskId, int code) {
    std::lock_guard<std::mutex> guard(bindLock_);
    bindTasks_[taskId].installFailCode = code;
}

void TrackReport::SetBindDownTimes(int taskId, std::int64_t start, std::int64_t end) {
    std::lock_guard<std::mutex> guard(bindLock_);
    BindTask& task = bindTasks_[taskId];
    task.downStart = start;
    task.downEnd = end;
}

void TrackReport::SetBindInstallTimes(int taskId, std::int64_t start, std::int64_t end) {
    std::lock_guard<std::mutex> guard(bindLock_);
    BindTask& task = bindTasks_[taskId];
    task.installStart = start;
    task.installEnd = end;
}

std::map<int, BindTask> TrackReport::BindTasks() const {
    std::lock_guard<std::mutex> guard(bindLock_);
    return bindTasks_;
}

void TrackReport::RecordCrash(std::uint32_t code, std::uint64_t address, std::uint64_t offset,
                              const std::wstring& modulePath, const std::wstring& sectionName) {
    std::lock_guard<std::mutex> guard(crashLock_);
    crash_ = CrashRecord{true, code, address, offset, modulePath, sectionName};
}

CrashRecord TrackReport::Crash() const {
    std::lock_guard<std::mutex> guard(crashLock_);
    return crash_;
}

void TrackReport::SetServerHost(const std::wstring& host) {
    std::lock_guard<std::mutex> guard(hostLock_);
    if (host.empty()) {
        // An empty host brings back the default rather than leaving an empty prefix.
        serverHost_ = kDefaultReportServerHost;
    } else {
        // Adds a final slash so kTrackPath can be appended directly: "srv" becomes "srv/".
        serverHost_ = host.back() == L'/' ? host : host + L"/";
    }
}

std::wstring TrackReport::GetServerHost() const {
    std::lock_guard<std::mutex> guard(hostLock_);
    return serverHost_;
}

void TrackReport::SetWebTrackId(const std::wstring& id) {
    std::lock_guard<std::mutex> guard(hostLock_);
    webTrackId_ = id;
}

std::wstring TrackReport::GetWebTrackId() const {
    std::lock_guard<std::mutex> guard(hostLock_);
    return webTrackId_;
}

void TrackReport::SetInstallerLogPath(const std::wstring& path) {
    std::lock_guard<std::mutex> guard(hostLock_);
    installerLogPath_ = path;
}

std::wstring TrackReport::GetInstallerLogPath() const {
    std::lock_guard<std::mutex> guard(hostLock_);
    return installerLogPath_;
}

void TrackReport::Send(bool privacyPostpone) {
    // Before the window is initialised, or while client_sign is empty, nothing is built, posted or
    // written.
    if (!windowInitialised_ || GetField("client_sign").empty()) {
        return;
    }
    Common common;
    // These values are computed once, so every bind task's body shares them, including zelend.
    common.ownVersion = WideToUtf8(GetOwnVersionText());
    common.nameDigits = DigitsOf(GetModuleFileTitle());
    {
        std::lock_guard<std::mutex> guard(listLock_);
        common.cdnAddresses = JoinKeys(cdnAddresses_);
        common.cdnUrls = JoinKeys(cdnUrls_);
    }
    common.now = Now();
    // The override is stored in the shared field map, so it stays in place after this report.
    if (privacyPostpone && GetField("closetype") == "13") {
        SetField("downstatus", "0");
    }

    if (!bindMode_) {
        Subject subject;
        {
            // The five fields are read under one lock so they come from a single consistent state.
            std::lock_guard<std::mutex> guard(fieldLock_);
            const auto field = [this](const char* key) {
                const auto it = fields_.find(key);
                return it == fields_.end() ? std::string() : it->second;
            };
            subject.productId = field("product_id");
            subject.downStatus = FieldNumber(field("downstatus"));
            subject.downCode = FieldNumber(field("downcode"));
            subject.installStatus = FieldNumber(field("installstatus"));
            subject.installCode = FieldNumber(field("installcode"));
        }
        SendOne(subject, common, privacyPostpone);
        return;
    }
    // Bind mode sends one report per task in ascending task id, and none when no task was
    // recorded. The fields written here stay in the map, so afterwards they hold the last task's
    // values.
    for (const auto& [taskId, task] : BindTasks()) {
        Subject subject;
        subject.productId = std::to_string(taskId);
        SetField("product_id", subject.productId);
        SetField("startupproduct", subject.productId);
        SetField("serverxmlmd5", task.serverXmlMd5);
        // A fail code of 0 means status 3; any other code means status 2 and is reported:
        // downFailCode 5 gives status 2, code 5.
        subject.downStatus = task.downFailCode != 0 ? 2 : 3;
        subject.downCode = task.downFailCode;
        subject.installStatus = task.installFailCode != 0 ? 2 : 3;
        subject.installCode = task.installFailCode;
        SendOne(subject, common, privacyPostpone);
    }
}

// The local copy is written after the post, whatever the post's result.
void TrackReport::SendOne(const Subject& subject, const Common& common, bool privacyPostpone) {
    const std::string body = BuildBody(subject, common, privacyPostpone);
    PostBody(body);
    WriteLocalCopy(subject.productId, body);
}

std::string TrackReport::BuildBody(const Subject& subject, const Common& common, bool privacyPostpone) const {
    CJsonDoc doc;
    // These four members come before the stored fields, so a field with one of their keys is
    // refused.
    doc.Add("product_id", subject.productId);
    doc.Add("zelver", std::string("204"));
    doc.Add("zelversion", common.ownVersion);
    doc.Add("zelnamepid", common.nameDigits);
    std::string clientSign;
    std::string closeType;
    {
        std::lock_guard<std::mutex> guard(fieldLock_);
        // Add refuses a key already in the object (letter case ignored), so no
        // field replaces a member written before it.
        for (const auto& [key, value] : fields_) {
            doc.Add(key, value);
            if (key == "client_sign") {
                clientSign = value;
            } else if (key == "closetype") {
                closeType = value;
            }
        }
    }
    // Likewise, every member added from here on is dropped when a stored field already used its
    // key: a stored "timezone" keeps its own value.
    const CrashRecord crash = Crash();
    const ScreenSize screen = GetScreenSize();
    doc.Add("winver", privacyPostpone ? std::string("unknown") : WideToUtf8(GetOsVersionText(L"")));
    doc.Add("winbits", std::string(privacyPostpone ? "0" : IsWow64() ? "64" : "32"));
    doc.Add("auto_install", std::string(privacyPostpone ? "2" : "0"));
    doc.Add("iever", WideToUtf8(GetIeVersion()));
    doc.Add("zelstart", std::to_string(startTime_.load()));
    // zelend is the time captured once in Send, while zelclose below is read anew for each body.
    doc.Add("zelend", std::to_string(common.now));
    doc.Add("downstate", DownStateCode(subject.downStatus, subject.downCode, closeType, crash.crashed));
    doc.Add("installstate", InstallStateCode(subject.installStatus, subject.installCode));
    doc.Add("cdniplist", common.cdnAddresses);
    doc.Add("cdnurllist", common.cdnUrls);
    AddBindLists(doc);
    doc.Add("crash", std::string(crash.crashed ? "1" : "0"));
    doc.Add("crashcode", std::to_string(crash.code));
    // The full address: on a 64-bit process "0x%08X" alone would cut it to its low half.
    doc.Add("crashattr", Format("0x%08llX", static_cast<unsigned long long>(crash.address)));
    doc.Add("crashoffset", std::to_string(crash.offset));
    doc.Add("crashfilename", WideToUtf8(crash.modulePath));
    doc.Add("crashsection", WideToUtf8(crash.sectionName));
    // In privacy-postpone mode fixed placeholders replace the time zone and locale, as they do for
    // winver and winbits above.
    doc.Add("timezone", privacyPostpone ? std::string("0") : TimeZoneText(GetTimeZoneBias()));
    doc.Add("syslcid", privacyPostpone ? std::string("0") : std::to_string(GetSystemDefaultLcid()));
    doc.Add("srceensize", Format("%d*%d", screen.width, screen.height));
    doc.Add("zelclose", std::to_string(Now()));
    doc.Add("remark1", JoinRemarks(Remarks1()));
    doc.Add("remark2", JoinRemarks(Remarks2()));
    doc.Add("remark3", std::string());
    doc.Add("zeltrackid", clientSign);
    // Sent as a number, unlike the other members, which are all text.
    doc.Add("is_first_install", static_cast<std::int32_t>(firstInstall_ ? 1 : 0));
    return doc.ToString();
}

// Each list holds one "id,value" entry per task, joined by ";". Tasks 3 (flag 1) and 7 (flag 0)
// give "3,1;7,0", and the time lists give "3:start,end;7:start,end".
void TrackReport::AddBindLists(CJsonDoc& doc) const {
    std::string tasks;
    std::string downFail;
    std::string installFail;
    std::string downTime;
    std::string installTime;
    // A bind report describes one dependent itself, so it lists no bind tasks.
    if (!bindMode_) {
        for (const auto& [taskId, task] : BindTasks()) {
            // The separator depends only on tasks, but all five lists grow together, so it fits
            // each of them.
            const char* separator = tasks.empty() ? "" : ";";
            tasks += separator + Format("%d,%d", taskId, task.forkFlag);
            downFail += separator + Format("%d,%d", taskId, task.downFailCode);
            installFail += separator + Format("%d,%d", taskId, task.installFailCode);
            downTime += separator + Format("%d:%lld,%lld", taskId, static_cast<long long>(task.downStart),
                                           static_cast<long long>(task.downEnd));
            installTime += separator + Format("%d:%lld,%lld", taskId, static_cast<long long>(task.installStart),
                                              static_cast<long long>(task.installEnd));
        }
    }
    doc.Add("bindtasks", tasks);
    // Empty fail lists become "-", while empty bindtasks and time lists stay empty.
    doc.Add("binddownfail", downFail.empty() ? std::string("-") : downFail);
    doc.Add("bindinstallfail", installFail.empty() ? std::string("-") : installFail);
    doc.Add("binddowntime", downTime);
    doc.Add("bindinstalltime", installTime);
}

void TrackReport::PostBody(const std::string& body) {
    // The field lock is held for the whole exchange, so field writers wait for a running report.
    std::lock_guard<std::mutex> guard(fieldLock_);
    const auto sign = fields_.find("client_sign");
    // The sign is read under the same lock as the post, so it matches the fields a concurrent
    // writer is waiting to change.
    const std::string url = WideToUtf8(GetServerHost()) + kTrackPath + (sign == fields_.end() ? "" : sign->second);
    int code = -1;
    // The result code is only logged; a failed post is not retried.
    CurlRequest(Post, Utf8ToWide(url), {"Content-Type: application/json"}, true, false, body, code);
    Log(3, "[INFO] track report sent, url=[%s], code=[%d].", url.c_str(), code);
}

void TrackReport::WriteLocalCopy(const std::string& productId, const std::string& body) const {
    const std::string folder = CPlatformPaths::TempFolder();
    // Without a temporary folder no local copy is made, and the post has already happened.
    if (folder.empty()) {
        return;
    }
    std::wstring timeText;
    {
        std::lock_guard<std::mutex> guard(clockLock_);
        // The time text comes from the installed clock, read under its lock like Now.
        timeText = clock_.timeText();
    }
    const std::string path =
        folder + "ZEL_" + FileNamePart(productId) + "_T" + FileNamePart(WideToUtf8(timeText)) + ".json";
    // "x": the first report of a second keeps its copy; a later one finds the name taken.
    CFileStream file;
    int error = 0;
    // Creation fails when the name exists, which gives one copy per product and second. That case
    // and any other creation error return without a log.
    if (!file.CreateNew(path, 0600, error)) {
        return;
    }
    if (!file.WriteAll(body.data(), body.size(), error)) {
        Log(1, "[ERROR] track report copy %s, write failed, error %d", path.c_str(), error);
    }
}

TrackReport& GetTrackReport() {
    // Never destroyed: a crash or a late thread at exit may still record or send.
    static TrackReport* report = new TrackReport();
    return *report;
}

namespace {
// Creates the report during static initialisation, which fixes the run's start time.
[[maybe_unused]] TrackReport& g_trackReport = GetTrackReport();
} // namespace

void SetReportField(const std::string& key, const std::string& value) {
    GetTrackReport().SetField(key, value);
}
void SetReportField(const std::string& key, const char* value) {
    // A null pointer is stored as an empty value.
    GetTrackReport().SetField(key, value ? value : "");
}
void SetReportField(const std::string& key, const std::wstring& value) {
    GetTrackReport().SetField(key, WideToUtf8(value));
}
void SetReportField(const std::string& key, const wchar_t* value) {
    // A null wide pointer is stored as an empty value, like the narrow overload.
    GetTrackReport().SetField(key, value ? WideToUtf8(value) : std::string());
}
void SetReportFieldNumber32(const std::string& key, std::uint32_t value) {
    GetTrackReport().SetField(key, std::to_string(value));
}
void SetReportFieldNumber64(const std::string& key, std::uint64_t value) {
    GetTrackReport().SetField(key, std::to_string(value));
}
std::string GetReportField(const std::string& key) {
    return GetTrackReport().GetField(key);
}

void AddRemark(const std::string& key, const std::string& value, bool isText) {
    // Narrow texts are widened because the report formats remarks as wide text.
    GetTrackReport().AddRemark(Utf8ToWide(key), Utf8ToWide(value), isText);
}
void AddInstallerEvent(const std::wstring& message) {
    GetTrackReport().AddInstallerEvent(message);
}
void AddCdnAddress(const std::string& address) {
    GetTrackReport().AddCdnAddress(address);
}
void AddCdnUrl(const std::string& url) {
    GetTrackReport().AddCdnUrl(url);
}

void SetBindForkFlag(int taskId, int flag) {
    GetTrackReport().SetBindForkFlag(taskId, flag);
}
void SetBindServerXmlMd5(int taskId, const std::string& md5) {
    GetTrackReport().SetBindServerXmlMd5(taskId, md5);
}
void SetBindDownFailCode(int taskId, int code) {
    GetTrackReport().SetBindDownFailCode(taskId, code);
}
void SetBindInstallFailCode(int taskId, int code) {
    GetTrackReport().SetBindInstallFailCode(taskId, code);
}
void SetBindDownTimes(int taskId, std::int64_t start, std::int64_t end) {
    GetTrackReport().SetBindDownTimes(taskId, start, end);
}
void SetBindInstallTimes(int taskId, std::int64_t start, std::int64_t end) {
    GetTrackReport().SetBindInstallTimes(taskId, start, end);
}

void RecordCrash(std::uint32_t code, std::uint64_t address, std::uint64_t offset, const std::wstring& modulePath,
                 const std::wstring& sectionName) {
    GetTrackReport().RecordCrash(code, address, offset, modulePath, sectionName);
}

void SetWindowInitialised(bool value) {
    GetTrackReport().SetWindowInitialised(value);
}
void SetBindMode(bool value) {
    GetTrackReport().SetBindMode(value);
}
void SetFirstInstall(bool value) {
    GetTrackReport().SetFirstInstall(value);
}

void SetReportServerHost(const std::wstring& host) {
    GetTrackReport().SetServerHost(host);
}
std::wstring GetReportServerHost() {
    return GetTrackReport().GetServerHost();
}

// Does nothing until SetWindowInitialised(true) has been called and a client_sign field is set.
void SendTrackReport(bool privacyPostpone) {
    GetTrackReport().Send(privacyPostpone);
}
