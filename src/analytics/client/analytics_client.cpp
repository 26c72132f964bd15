// The analytics client and the process-wide instance behind the free functions.
#include "analytics/client/analytics_client.h"

#include <chrono>

#include "analytics/client/client_diagnostics.h"
#include "analytics/client/record_validation.h"
#include "net/curl_global.h"

namespace qm_analytics {

namespace {

std::int64_t SystemMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

// Members are built in declaration order, so curl_ is constructed before consumer_ and destroyed
// after it, whatever the order of this initialiser list.
AnalyticsClient::AnalyticsClient(std::vector<std::string> urls, std::string stagingPath, std::string distinctId,
                                 std::function<std::int64_t()> clock)
    : curl_(std::make_unique<CCurlGlobal>()), distinctId_(std::move(distinctId)), clock_(std::move(clock)),
      consumer_(std::move(stagingPath), std::move(urls)) {
    // An empty std::function would throw std::bad_function_call when BuildRecord calls clock_(),
    // so the system clock takes its place.
    if (!clock_) {
        clock_ = &SystemMilliseconds;
    }
    // The client starts with the same two library entries that ClearSuperProperties restores.
    ClearSuperProperties();
}

AnalyticsClient::~AnalyticsClient() = default;

void AnalyticsClient::ClearSuperProperties() {
    // The fresh node is built outside the lock, so the lock is held only for the move.
    PropertiesNode fresh;
    fresh.SetString("$lib", kLibName);
    fresh.SetString("$lib_version", kLibVersion);
    std::lock_guard<std::mutex> guard(superLock_);
    superProperties_ = std::move(fresh);
}

void AnalyticsClient::RegisterSuperProperties(const PropertiesNode& properties) {
    std::lock_guard<std::mutex> guard(superLock_);
    // MergeFrom replaces keys that already exist, so registering "$lib" overrides the library
    // value in every later record.
    superProperties_.MergeFrom(properties);
}

PropertiesNode AnalyticsClient::SuperProperties() const {
    std::lock_guard<std::mutex> guard(superLock_);
    return superProperties_;
}

// Every property key is checked before the event name, so when both are bad only the key's
// diagnostic is written. The empty string is the refusal that Track tests for.
std::string AnalyticsClient::BuildRecord(std::string_view eventName, const PropertiesNode& properties) const {
    for (const std::string& key : properties.Keys()) {
        if (!IsValidVariableName("Property Key", key)) {
            return std::string();
        }
    }
    if (!IsValidVariableName("Event Name", eventName)) {
        return std::string();
    }
    // The super properties are copied under their lock, and the call's properties are merged over
    // them. With super {"plan":"a"} and properties {"plan":"b"}, the record gets "plan":"b".
    PropertiesNode merged = SuperProperties();
    merged.MergeFrom(properties);

    PropertiesNode lib;
    lib.SetString("$lib", kLibName);
    lib.SetString("$lib_version", kLibVersion);
    lib.SetString("$lib_method", kLibMethod);

    PropertiesNode record;
    record.SetString("type", "track");
    record.SetInt("time", clock_());
    record.SetString("distinct_id", distinctId_);
    record.SetObject("properties", merged);
    record.SetObject("lib", lib);
    record.SetString("event", eventName);
    // ToJson writes keys in byte order, so the fields always come out as distinct_id, event, lib,
    // properties, time, type, whatever order the setters ran in.
    return record.ToJson();
}

bool AnalyticsClient::Track(std::string_view eventName, const PropertiesNode& properties) {
    std::string record = BuildRecord(eventName, properties);
    if (record.empty()) {
        return false;
    }
    // Add drops the oldest queued record when the queue is full, and Track still returns true.
    consumer_.Add(std::move(record));
    return true;
}

namespace {

// The one client of the process. Callers take a reference under the lock and
// use it after; Shutdown takes the client away first, so no new call reaches it.
std::mutex g_clientLock;
std::shared_ptr<AnalyticsClient> g_client;

std::shared_ptr<AnalyticsClient> CurrentClient() {
    std::lock_guard<std::mutex> guard(g_clientLock);
    // The caller gets its own shared_ptr, so the client lives until that reference goes, even if
    // Shutdown runs in between.
    return g_client;
}

// Writes the staging file at static destruction when the program did not shut
// the client down itself.
struct ShutdownAtExit {
    // When g_client is already empty (Shutdown was called before), this call finds nothing and
    // does nothing more.
    ~ShutdownAtExit() { Shutdown(); }
} g_shutdownAtExit;

} // namespace

bool Init(const std::vector<std::string>& serverUrls, const std::string& stagingPath, const std::string& distinctId) {
    if (distinctId.empty()) {
        WriteDiagnostic("The Distinct ID is empty.\n");
        return false;
    }
    // The 255 limit counts bytes, not characters.
    if (distinctId.size() > 255) {
        WriteDiagnostic("The Distinct ID is too long, max length is 255.\n");
        return false;
    }
    std::lock_guard<std::mutex> guard(g_clientLock);
    // A second Init keeps the first client, ignores its own urls, path and id, and still returns
    // true.
    if (!g_client) {
        g_client = std::make_shared<AnalyticsClient>(serverUrls, stagingPath, distinctId);
    }
    return true;
}

void ClearSuperProperties() {
    if (auto client = CurrentClient()) {
        client->ClearSuperProperties();
    }
}

void RegisterSuperProperties(const PropertiesNode& properties) {
    if (auto client = CurrentClient()) {
        client->RegisterSuperProperties(properties);
    }
}

bool Track(std::string_view eventName, const PropertiesNode& properties) {
    auto client = CurrentClient();
    return client && client->Track(eventName, properties);
}

bool Flush() {
    auto client = CurrentClient();
    // With no client, Flush reports true, as for an empty queue.
    return !client || client->Flush();
}

void Shutdown() {
    std::shared_ptr<AnalyticsClient> client;
    {
        std::lock_guard<std::mutex> guard(g_clientLock);
        // The swap empties g_client under the lock, so a later Init can create a new client while
        // this one writes its staging file outside the lock.
        client.swap(g_client);
    }
    if (client) {
        client->Shutdown();
    }
}

} // namespace qm_analytics
