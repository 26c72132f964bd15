// Reading maker server journals in tests.
#include "tests/support/maker_journal.h"

#include <chrono>
#include <thread>

#include "common/json_node.h"
#include "tools/maker-server/json_values.h"

namespace {

// Gives an empty string when the member is missing or is not a string, so callers cannot tell
// those cases apart.
std::string TextMember(const CJsonNode& object, const char* name) {
    const CJsonNode* member = object.FindMember(name);
    return member != nullptr && member->kind == CJsonNode::Kind::String ? member->text : std::string();
}

// With compactJson each element is written back out as compact JSON, which is how records are
// kept. Otherwise the element's text member is taken, as for header lines. A missing member or a
// non-array gives an empty list.
std::vector<std::string> TextsOf(const CJsonNode* array, bool compactJson) {
    std::vector<std::string> texts;
    if (array == nullptr || array->kind != CJsonNode::Kind::Array) {
        return texts;
    }
    for (const auto& item : array->children) {
        texts.push_back(compactJson ? JsonText(*item) : item->text);
    }
    return texts;
}

} // namespace

std::vector<MakerJournalEntry> ReadMakerJournal(const std::vector<std::string>& lines, const std::string& filter) {
    std::vector<MakerJournalEntry> entries;
    for (const std::string& line : lines) {
        // Lines that do not parse, or whose top level is not an object, are skipped silently.
        const std::unique_ptr<CJsonNode> root = ParseJsonText(line);
        if (!root || root->kind != CJsonNode::Kind::Object) {
            continue;
        }
        MakerJournalEntry entry;
        entry.path = TextMember(*root, "path");
        entry.route = TextMember(*root, "route");
        // Path and route are read before anything else so the filter can drop a line early. The
        // filter must equal one of them exactly, with no prefix matching.
        if (!filter.empty() && entry.path != filter && entry.route != filter) {
            continue;
        }
        entry.text = line;
        // The line is parsed a second time into the entry's own document, so tests can reach
        // members that are not copied out below.
        entry.doc.Parse(line);
        entry.method = TextMember(*root, "method");
        entry.body = TextMember(*root, "body");
        // When absent, port stays 0 and status stays -1. The integer member is narrowed to int.
        if (const CJsonNode* port = root->FindMember("port"); port != nullptr) {
            entry.port = static_cast<int>(port->integer);
        }
        // Mode and status sit inside the answer object, so an entry without an answer keeps an
        // empty mode and status -1.
        if (const CJsonNode* answer = root->FindMember("answer"); answer != nullptr) {
            entry.mode = TextMember(*answer, "mode");
            if (const CJsonNode* status = answer->FindMember("status"); status != nullptr) {
                entry.status = static_cast<int>(status->integer);
            }
        }
        entry.headerLines = TextsOf(root->FindMember("header_lines"), false);
        entry.records = TextsOf(root->FindMember("records"), true);
        entry.batchText = TextMember(*root, "batch_text");
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<MakerJournalEntry> ReadMakerJournal(const CMakerServer& server, const std::string& filter) {
    return ReadMakerJournal(server.JournalLines(), filter);
}

// Each round re-reads and re-parses the whole journal, then sleeps 10 ms. The count is checked
// before the deadline, so an already satisfied wait returns true even with timeoutMs 0.
bool WaitForMakerJournal(const CMakerServer& server, const std::string& filter, std::size_t count, int timeoutMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (ReadMakerJournal(server, filter).size() >= count) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string MakerHeader(const MakerJournalEntry& entry, const std::string& name) {
    for (const std::string& line : entry.headerLines) {
        const std::size_t colon = line.find(':');
        // Lines without a colon are skipped. The name before the colon is compared through
        // CJsonNode::SameKey, and the first matching line wins.
        if (colon != std::string::npos && CJsonNode::SameKey(line.substr(0, colon), name)) {
            std::string value = line.substr(colon + 1);
            // Trims spaces and tabs at both ends, so "X-Id:  42 " gives "42". An all-blank value
            // ends up empty, because the second erase then starts at position 0.
            value.erase(0, value.find_first_not_of(" \t"));
            value.erase(value.find_last_not_of(" \t") + 1);
            return value;
        }
    }
    return {};
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    // A final "\n" adds no empty line: "a\nb\n" gives {"a","b"}, while "a\n\nb" gives
    // {"a","","b"}. Carriage returns stay in the lines.
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}
