// Reading and writing the staging file through the platform layer.
#include "analytics/client/staging_file.h"

#include <string_view>

#include "analytics/client/record_validation.h"
#include "platform/file_stream.h"
#include "platform/file_system.h"

namespace qm_analytics {

namespace {

// Collects the last `room` record lines of a stream of bytes.
class CRecordLineCollector {
public:
    explicit CRecordLineCollector(std::size_t room) : room_(room) {}

    void Feed(std::string_view bytes) {
        while (!bytes.empty()) {
            const std::size_t end = bytes.find('\n');
            Append(bytes.substr(0, end));
            if (end == std::string_view::npos) {
                return;
            }
            EndLine();
            bytes.remove_prefix(end + 1);
        }
    }

    // The last line may lack its line end (a file cut short); it is judged
    // like any other.
    std::deque<std::string> Finish() {
        if (!line_.empty() || overlong_) {
            EndLine();
        }
        return std::move(kept_);
    }

private:
    void Append(std::string_view piece) {
        if (overlong_) {
            return;
        }
        // One byte more than the limit for the CR of the line end.
        if (line_.size() + piece.size() > CStagingFile::kMaxLineBytes + 1) {
            overlong_ = true;
            std::string().swap(line_);
            return;
        }
        line_.append(piece);
    }

    void EndLine() {
        if (!overlong_) {
            if (!line_.empty() && line_.back() == '\r') {
                line_.pop_back();
            }
            if (IsRecordLine(line_)) {
                kept_.push_back(std::move(line_));
                if (kept_.size() > room_) {
                    kept_.pop_front();
                }
            }
        }
        line_.clear();
        overlong_ = false;
    }

    // Only records this client wrote: braces at both ends, and valid UTF-8 with
    // no raw control bytes (records escape them), so binary junk never reaches
    // a batch and spoils it for the server.
    static bool IsRecordLine(const std::string& line) {
        return line.size() >= 2 && line.size() <= CStagingFile::kMaxLineBytes && line.front() == '{' &&
               line.back() == '}' && IsValidUtf8(line) && line.find_first_of("\t\n\r") == std::string::npos;
    }

    std::size_t room_;
    std::string line_;
    bool overlong_ = false;
    std::deque<std::string> kept_;
};

} // namespace

std::deque<std::string> CStagingFile::Read(std::size_t room) const {
    if (room == 0) {
        return {};
    }
    CFileStream file;
    int error = 0;
    if (!file.OpenReadOwnRegular(path_, error)) {
        return {};
    }
    CRecordLineCollector collector(room);
    std::string block(64 * 1024, '\0');
    while (true) {
        const std::int64_t got = file.Read(block.data(), block.size(), error);
        if (got <= 0) {
            break; // the end, or a read error: what was read so far is kept
        }
        collector.Feed(std::string_view(block.data(), static_cast<std::size_t>(got)));
        if (got < static_cast<std::int64_t>(block.size())) {
            break;
        }
    }
    return collector.Finish();
}

bool CStagingFile::Write(const std::deque<std::string>& records) const {
    std::size_t size = 0;
    for (const std::string& record : records) {
        size += record.size() + 2;
    }
    std::string content;
    content.reserve(size);
    for (const std::string& record : records) {
        content.append(record).append("\r\n");
    }
    return WriteFileAtomically(path_, content, 0600);
}

} // namespace qm_analytics
