// Reading analytics records back from journals and staging files.
#include "tests/analytics/events/analytics_records.h"

#include <algorithm>

#include "common/json_doc.h"
#include "common/json_node.h"
#include "tests/support/maker_journal.h"
#include "tests/support/sandbox.h"

// Parses one record's JSON text. A member that is missing leaves its field empty. When
// "properties" is present, it is written back out with ToString, so tests can compare it whole
// against an expected string.
AnalyticsRecord ParseAnalyticsRecord(const std::string& text) {
    AnalyticsRecord record;
    record.text = text;
    CJsonDoc doc(text);
    doc.Get("event", record.event);
    doc.Get("distinct_id", record.distinctId);
    CJsonDoc properties;
    if (doc.Get("properties", properties)) {
        record.properties = properties.ToString();
    }
    return record;
}

// Keeps only the journal entries for the "/sa" path. Each entry holds the records of one received
// batch, parsed in their order within it, so the result is in arrival order.
std::vector<AnalyticsRecord> SentRecords(const std::vector<std::string>& journalLines) {
    std::vector<AnalyticsRecord> records;
    for (const MakerJournalEntry& entry : ReadMakerJournal(journalLines, "/sa")) {
        for (const std::string& text : entry.records) {
            records.push_back(ParseAnalyticsRecord(text));
        }
    }
    return records;
}

std::vector<AnalyticsRecord> SentRecords(const CMakerServer& server) {
    return SentRecords(server.JournalLines());
}

// Splits the file at each CR LF and parses every line before one. A final piece with no CR LF
// after it is not read, and empty text gives no records.
std::vector<AnalyticsRecord> StagedRecords(const std::string& path) {
    std::vector<AnalyticsRecord> records;
    const std::string text = ReadFileText(path);
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            break;
        }
        records.push_back(ParseAnalyticsRecord(text.substr(start, end - start)));
        start = end + 2;
    }
    return records;
}

std::vector<std::string> EventsOf(const std::vector<AnalyticsRecord>& records) {
    std::vector<std::string> events;
    for (const AnalyticsRecord& record : records) {
        events.push_back(record.event);
    }
    return events;
}

// Text that does not parse gives an empty string. Otherwise every top-level member whose name is
// in keys is dropped, and the rest stay in their order. For example, {"a":1,"b":2} with keys {"a"}
// leaves only "b".
std::string WithoutKeys(const std::string& propertiesJson, const std::vector<std::string>& keys) {
    std::size_t stop = 0;
    std::unique_ptr<CJsonNode> root = CJsonNode::Parse(propertiesJson, stop);
    if (!root) {
        return {};
    }
    auto& members = root->children;
    members.erase(std::remove_if(members.begin(), members.end(),
                                 [&keys](const std::unique_ptr<CJsonNode>& member) {
                                     return std::find(keys.begin(), keys.end(), member->name) != keys.end();
                                 }),
                  members.end());
    std::string text;
    root->Print(text);
    return text;
}
