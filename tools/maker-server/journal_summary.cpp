// The journal summary: requests per route, analytics events, reports.
#include "tools/maker-server/journal_summary.h"

#include <map>
#include <memory>

#include "tools/maker-server/json_values.h"

namespace {

// The text of a member: strings as they are, other values as their JSON text,
// empty when absent.
std::string MemberText(const CJsonNode& object, const char* key) {
    // An absent member and an empty string both give empty text, and the callers skip empty
    // values.
    const CJsonNode* member = object.FindMember(key);
    if (member == nullptr) {
        return {};
    }
    return member->kind == CJsonNode::Kind::String ? member->text : JsonText(*member);
}

// "event" followed by the properties that tell the steps of a run apart.
std::string EventLine(const CJsonNode& record) {
    // Example: {"event":"click","properties":{"button":"ok","error_code":"0"}} gives "click
    // button=ok", because an error_code of "0" is left out.
    std::string line = MemberText(record, "event");
    if (const CJsonNode* properties = record.FindMember("properties"); properties != nullptr) {
        // The keys go in a fixed order, so the line does not depend on how the properties were
        // ordered in the record.
        for (const char* key : {"type", "state", "pop_name", "button", "page", "error_code"}) {
            const std::string value = MemberText(*properties, key);
            if (!value.empty() && !(std::string(key) == "error_code" && value == "0")) {
                line += std::string(" ") + key + "=" + value;
            }
        }
    }
    return line;
}

std::string TrackReportLine(const CJsonNode& report) {
    std::string line = "track report:";
    // Keys are listed in this fixed order; absent or empty members are left out of the line.
    for (const char* key : {"product_id", "closetype", "downstate", "installstate", "packagesize", "prodcutver",
                            "downtime", "installtime", "bindtasks"}) {
        if (const std::string value = MemberText(report, key); !value.empty()) {
            line += std::string(" ") + key + "=" + value;
        }
    }
    return line;
}

} // namespace

// Each input line is expected to be one JSON object. The summary has three sections: request
// counts, analytics events and reports, plus a count of unreadable lines when there are any.
std::string SummarizeJournal(const std::vector<std::string>& lines) {
    std::map<std::string, int> requests; // "METHOD route" -> count
    std::vector<std::string> order;      // routes in order of first arrival
    std::vector<std::string> events;
    std::vector<std::string> reports;
    int unreadable = 0;
    for (const std::string& line : lines) {
        // A line that does not parse, or is not an object, is only counted and adds nothing else.
        const std::unique_ptr<CJsonNode> entry = ParseJsonText(line);
        if (!entry || entry->kind != CJsonNode::Kind::Object) {
            ++unreadable;
            continue;
        }
        const std::string route = MemberText(*entry, "route");
        const std::string key = MemberText(*entry, "method") + " " + route;
        // The post-increment returns the old count, so 0 marks the first arrival; order then keeps
        // arrival order instead of the map's sorted order. A missing method or route still forms a
        // key, such as " /x".
        if (requests[key]++ == 0) {
            order.push_back(key);
        }
        if (const CJsonNode* records = entry->FindMember("records");
            records != nullptr && records->kind == CJsonNode::Kind::Array) {
            // Every record in a records array becomes an event line, whatever the route.
            for (const auto& record : records->children) {
                events.push_back(EventLine(*record));
            }
        }
        const CJsonNode* body = entry->FindMember("json");
        // Only entries whose json member is an object can add a report.
        if (body == nullptr || body->kind != CJsonNode::Kind::Object) {
            continue;
        }
        if (route == "/rest/v2/downloader/track") {
            reports.push_back(TrackReportLine(*body));
        } else if (route == "/v1/product/logs/report") {
            reports.push_back("log report: remark=" + MemberText(*body, "remark"));
        } else if (route == "/v1/support/tickets") {
            reports.push_back("support ticket");
        }
    }
    std::string summary = "requests by route (method, route, count):\n";
    // Every key in order is already in the map, so operator[] here never inserts one.
    for (const std::string& key : order) {
        summary += "  " + key + "  " + std::to_string(requests[key]) + "\n";
    }
    summary += "analytics events, in the order received:\n";
    // Events are numbered from 1.
    for (std::size_t i = 0; i < events.size(); ++i) {
        summary += "  " + std::to_string(i + 1) + ". " + events[i] + "\n";
    }
    summary += "reports posted:\n";
    for (const std::string& report : reports) {
        summary += "  " + report + "\n";
    }
    // The reports section says "none" rather than being left empty.
    if (reports.empty()) {
        summary += "  none\n";
    }
    if (unreadable > 0) {
        summary += std::to_string(unreadable) + " journal lines were not JSON objects\n";
    }
    return summary;
}
