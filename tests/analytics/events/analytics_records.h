// Analytics records as they reached the maker server or the staging file, read
// back for assertions.
#pragma once

#include <string>
#include <vector>

#include "tools/maker-server/maker_server.h"

struct AnalyticsRecord {
    std::string text;       // the record's compact JSON text
    std::string event;      // "event"
    std::string distinctId; // "distinct_id"
    std::string properties; // compact JSON text of "properties"
};

AnalyticsRecord ParseAnalyticsRecord(const std::string& text);
// Every record the server received, in arrival order.
std::vector<AnalyticsRecord> SentRecords(const CMakerServer& server);
// Records of a journal's lines (a journal file of another process).
std::vector<AnalyticsRecord> SentRecords(const std::vector<std::string>& journalLines);
// The records of a staging file (one per CR LF line), in file order.
std::vector<AnalyticsRecord> StagedRecords(const std::string& path);
// The event names of records, in order.
std::vector<std::string> EventsOf(const std::vector<AnalyticsRecord>& records);

// propertiesJson without the members named in keys.
std::string WithoutKeys(const std::string& propertiesJson, const std::vector<std::string>& keys);
