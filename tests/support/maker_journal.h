// The journal of a maker server (tools/maker-server) read back for assertions:
// each entry parsed, with the members tests look at most taken out.
#pragma once

#include <string>
#include <vector>

#include "common/json_doc.h"
#include "tools/maker-server/maker_server.h"

struct MakerJournalEntry {
    std::string text; // the entry's JSON text
    CJsonDoc doc;     // the entry parsed (members: see the README, "maker-server")
    std::string method;
    std::string path;                     // decoded request path
    std::string route;                    // route key ("/v5/product/get-relation-pid" for ".../get-relation-pid/4711")
    std::string body;                     // request body text, empty for multipart or binary bodies
    std::string mode;                     // the answer mode: "success", "code", "status", "slow", "garbage", "none"
    int status = -1;                      // the answer's HTTP status; -1 when no answer was sent
    int port = 0;                         // the server's port
    std::vector<std::string> headerLines; // "Name: value" as sent, in order
    std::vector<std::string> records;     // analytics: each record's compact JSON text, in order
    std::string batchText;                // analytics: the batch's JSON text as the client compressed it
};

// Entries whose path or route key equals filter (every entry when filter is empty), in order.
// The lines of a text without their line ends (a journal file's records).
std::vector<std::string> SplitLines(const std::string& text);

std::vector<MakerJournalEntry> ReadMakerJournal(const std::vector<std::string>& lines, const std::string& filter = "");
std::vector<MakerJournalEntry> ReadMakerJournal(const CMakerServer& server, const std::string& filter = "");

// Waits until the journal holds at least count entries matching filter; false
// after timeoutMs. For requests a client sends on its own thread.
bool WaitForMakerJournal(const CMakerServer& server, const std::string& filter, std::size_t count,
                         int timeoutMs = 20000);

// The value of a header of an entry (name without regard to case), empty when absent.
std::string MakerHeader(const MakerJournalEntry& entry, const std::string& name);
