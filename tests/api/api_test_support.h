// What the maker API tests share: the client serial the reporters send, the log
// files they upload, the request log of a raw capture listener, and a pair of
// maker servers with their journals.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/maker_journal.h"
#include "tests/support/raw_capture_listener.h"
#include "tests/support/scoped_env.h"

// Stores sign as the machine's client identity for maker (local machine store).
void StoreClientSign(const std::wstring& maker, const std::wstring& sign);

// Writes the installer's own log (the temporary folder's Quillmark/ZEL/qmZEL.log).
void WriteOwnLog(const std::string& text);
// Removes the own log and every ZEL-*.log of the temporary folder.
void RemoveReportLogs();
// The temporary folder + name.
std::string TempPath(const std::string& name);

// The request's header lines without those libcurl adds on its own.
std::vector<std::string> SentHeaders(const RawRequest& request);

// Two maker servers on loopback, primary and fallback, named by ZEL_API_BASES
// while the object lives.
class CMakerPair {
public:
    explicit CMakerPair(MakerServerOptions primary = {}, MakerServerOptions fallback = {});

    CMakerServer& Primary() { return *primary_; }
    CMakerServer& Fallback() { return *fallback_; }
    std::vector<MakerJournalEntry> PrimaryLog(const std::string& route = "") const;
    std::vector<MakerJournalEntry> FallbackLog(const std::string& route = "") const;
    // Stops the primary: its port refuses connections from now on.
    void TakePrimaryDown() { primary_->Stop(); }

private:
    std::unique_ptr<CMakerServer> primary_;
    std::unique_ptr<CMakerServer> fallback_;
    std::unique_ptr<CScopedEnv> bases_;
};

// One file of an upload as the maker server journaled it.
struct UploadedFile {
    std::string fileName;
    std::string content; // empty past the journal's content limit (and without its zero bytes)
    std::string md5;     // of every byte received
    long long size = -1;
};
std::vector<UploadedFile> UploadedFiles(const MakerJournalEntry& entry);
// The text the server answered.
std::string AnswerBody(const MakerJournalEntry& entry);
