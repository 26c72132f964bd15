// The maker server's journal: one JSON object per request, kept in memory and
// appended as one line to a file (one write per line, so lines never interleave).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class CJsonNode;

class CMakerJournal {
public:
    CMakerJournal() = default;
    ~CMakerJournal();
    CMakerJournal(const CMakerJournal&) = delete;
    CMakerJournal& operator=(const CMakerJournal&) = delete;

    // Opens (creates or appends to) the journal file; an empty path keeps the journal in memory only.
    bool Open(const std::string& path, std::string& error);

    // Numbers the entry (its member "seq", which must be its first member, gets the
    // next number from 1), stores its text and appends it to the file.
    void Append(CJsonNode& entry);

    std::vector<std::string> Lines() const;

private:
    mutable std::mutex lock_;
    std::vector<std::string> lines_;
    std::int64_t nextSeq_ = 1;
    int fd_ = -1;
};
