// Journal entries of the maker server's requests.
#include "tools/maker-server/maker_request_entry.h"

#include <cctype>
#include <chrono>
#include <httplib.h>

#include "tools/maker-server/json_values.h"
#include "tools/maker-server/maker_answers.h"
#include "tools/maker-server/maker_api.h"
#include "tools/maker-server/maker_reply.h"

namespace {

// Request bodies are journaled up to this size; larger ones by their size only.
constexpr std::size_t kJournaledBodySize = 1024 * 1024;
// Answer bodies are journaled up to this size.
constexpr std::size_t kJournaledAnswerSize = 64 * 1024;

// Wall-clock milliseconds since the epoch, for the entry's "time_ms".
std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// ASCII case-insensitive equality, as header names are compared; the unsigned char casts keep
// tolower defined for bytes above 127.
bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// "header_lines": every header line as sent, in order; "headers": name as sent →
// value without the blanks around it (repeated names joined with ", ").
void JournalHeaders(const std::string& head, const httplib::Request& request, CJsonNode& entry) {
    // Both members are added even when the head is empty, so "header_lines" is then an empty
    // array.
    CJsonNode& lines = AddMember(entry, "header_lines", JsonArray());
    CJsonNode& headers = AddMember(entry, "headers", JsonObject());
    // A name already present, compared ignoring case, gets the new value appended and keeps its
    // first spelling: "Accept: a" then "accept: b" give "Accept": "a, b".
    auto addHeader = [&headers](const std::string& name, const std::string& value) {
        for (auto& member : headers.children) {
            if (SameName(member->name, name)) {
                member->text += ", " + value;
                return;
            }
        }
        AddText(headers, name, value);
    };
    // Without a raw head the parsed headers are used, in the order the library holds them.
    if (head.empty()) {
        for (const auto& [name, value] : request.headers) {
            addHeader(name, value);
        }
        return;
    }
    // Starts at the first newline, which skips the request line.
    std::size_t start = head.find('\n');
    // Each pass takes the text between this newline and the next; the loop ends at the blank line
    // that closes the head or at the end of the text.
    while (start != std::string::npos && start + 1 < head.size()) {
        std::size_t end = head.find('\n', start + 1);
        std::string line = head.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
        start = end;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty()) {
            break;
        }
        lines.children.push_back(JsonString(line));
        // A line that is not UTF-8 is listed as a marker, but its name and value are still passed
        // to addHeader.
        if (!IsUtf8(line)) {
            lines.children.back() = JsonString(std::string("(not UTF-8)"));
        }
        const std::size_t colon = line.find(':');
        // A line without a colon stays in "header_lines" but adds nothing to "headers".
        if (colon == std::string::npos) {
            continue;
        }
        std::string value = line.substr(colon + 1);
        // Spaces and tabs are trimmed at both ends: "Host:  a  " gives "a", and an all-blank value
        // becomes empty.
        value.erase(0, value.find_first_not_of(" \t"));
        value.erase(value.find_last_not_of(" \t") + 1);
        addHeader(line.substr(0, colon), value);
    }
}

// Multipart bodies are journaled by CMakerApi; an empty body adds nothing; otherwise the size is
// always recorded, and the text and its parsed JSON only up to 1 MiB.
void JournalBody(const httplib::Request& request, CJsonNode& entry) {
    if (request.is_multipart_form_data()) {
        CMakerApi::JournalMultipart(request, entry);
        return;
    }
    if (request.body.empty()) {
        return;
    }
    AddMember(entry, "body_size", JsonInt(static_cast<std::int64_t>(request.body.size())));
    if (request.body.size() > kJournaledBodySize) {
        return;
    }
    AddText(entry, "body", request.body);
    // "json" appears only when the body parses as JSON.
    if (std::unique_ptr<CJsonNode> json = ParseJsonText(request.body)) {
        AddMember(entry, "json", std::move(json));
    }
}

} // namespace

// "seq" is added first with 0 because Append numbers an entry only through its first member; the
// other members follow in a fixed order.
std::unique_ptr<CJsonNode> CMakerRequestEntry::Begin(const httplib::Request& request, const std::string& head, int port,
                                                     const std::string& route) {
    auto entry = JsonObject();
    AddMember(*entry, "seq", JsonInt(0));
    AddMember(*entry, "time_ms", JsonInt(NowMs()));
    AddMember(*entry, "port", JsonInt(port));
    AddText(*entry, "method", request.method);
    AddText(*entry, "path", request.path);
    AddText(*entry, "target", request.target);
    AddText(*entry, "version", request.version);
    CJsonNode& query = AddMember(*entry, "query", JsonObject());
    for (const auto& [name, value] : request.params) {
        bool present = false; // a repeated parameter keeps its first value
        // Linear scan over the members added so far; fine for the small number of query
        // parameters.
        for (const auto& member : query.children) {
            present = present || member->name == name;
        }
        if (!present) {
            AddText(query, name, value);
        }
    }
    AddText(*entry, "route", route);
    JournalHeaders(head, request, *entry);
    JournalBody(request, *entry);
    return entry;
}

// For mode None no answer is sent, so only the mode is recorded; otherwise the status, and the
// body when it is in memory and at most 64 KiB.
void CMakerRequestEntry::Finish(CJsonNode& entry, MakerAnswer::Mode mode, const MakerReply& reply) {
    CJsonNode& answer = AddMember(entry, "answer", JsonObject());
    AddMember(answer, "mode", JsonString(CMakerAnswers::ModeName(mode)));
    if (mode != MakerAnswer::Mode::None) {
        AddMember(answer, "status", JsonInt(reply.status));
        if (!reply.file && reply.body.size() <= kJournaledAnswerSize) {
            AddText(answer, "body", reply.body);
        }
    }
}
