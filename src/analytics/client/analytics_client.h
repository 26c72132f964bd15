// The process-wide analytics client: turns named events into "track" records
// and hands them to its record consumer. The free functions below are the
// public interface; they work on the one client that Init creates.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "analytics/client/properties_node.h"
#include "analytics/client/record_consumer.h"

class CCurlGlobal;

namespace qm_analytics {

class AnalyticsClient {
public:
    // The clock gives milliseconds since 1970 (UTC); empty means the system clock.
    AnalyticsClient(std::vector<std::string> urls, std::string stagingPath, std::string distinctId,
                    std::function<std::int64_t()> clock = {});
    ~AnalyticsClient();
    AnalyticsClient(const AnalyticsClient&) = delete;
    AnalyticsClient& operator=(const AnalyticsClient&) = delete;

    void ClearSuperProperties();
    void RegisterSuperProperties(const PropertiesNode& properties);
    PropertiesNode SuperProperties() const;

    // Builds one record and queues it; false when the event name or a property
    // key is refused.
    bool Track(std::string_view eventName, const PropertiesNode& properties);
    // The record's JSON text, or empty when the event is refused.
    std::string BuildRecord(std::string_view eventName, const PropertiesNode& properties) const;

    bool Flush() { return consumer_.Flush(); }
    void Shutdown() { consumer_.Shutdown(); }
    RecordConsumer& Consumer() { return consumer_; }

    static constexpr char kLibName[] = "cpp";
    static constexpr char kLibVersion[] = "0.8";
    static constexpr char kLibMethod[] = "code";

private:
    std::unique_ptr<CCurlGlobal> curl_;
    mutable std::mutex superLock_; // a record sees the super properties either before or after a change
    PropertiesNode superProperties_;
    std::string distinctId_;
    std::function<std::int64_t()> clock_;
    RecordConsumer consumer_;
};

// Creates the client unless one exists (then it is kept as it is). False, with
// a line on standard error, when distinctId is empty or longer than 255 bytes.
bool Init(const std::vector<std::string>& serverUrls, const std::string& stagingPath, const std::string& distinctId);
// The super properties go back to "$lib" = "cpp" and "$lib_version" = "0.8".
void ClearSuperProperties();
// Adds (or replaces) super properties merged into every later record.
void RegisterSuperProperties(const PropertiesNode& properties);
// Queues one record; false when no client exists or the event is refused.
bool Track(std::string_view eventName, const PropertiesNode& properties);
// Sends the oldest queued records (at most 30); true when nothing was queued or
// a server accepted them.
bool Flush();
// Writes the unsent records to the staging file and frees the client; Init may
// then create a new one. Also run at process exit when still needed.
void Shutdown();

} // namespace qm_analytics
