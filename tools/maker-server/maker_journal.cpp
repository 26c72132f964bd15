// Journal of the maker server, in memory and in a JSON-lines file.
#include "tools/maker-server/maker_journal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "tools/maker-server/json_values.h"

// Closes the file only when Open opened one.
CMakerJournal::~CMakerJournal() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

// An empty path keeps the journal in memory only; O_APPEND places each write at the current end,
// O_NOFOLLOW refuses a link as the file itself, and a new file is created with mode 0644.
bool CMakerJournal::Open(const std::string& path, std::string& error) {
    if (path.empty()) {
        return true;
    }
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd_ < 0) {
        error = "cannot open the journal " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// The lock makes sequence numbers, the order of lines_ and the order in the file agree when
// several workers append at once.
void CMakerJournal::Append(CJsonNode& entry) {
    std::lock_guard<std::mutex> guard(lock_);
    // The number is written only into a first member named "seq", but the counter advances for
    // every entry, so an entry without it still uses up a number.
    if (!entry.children.empty() && entry.children.front()->name == "seq") {
        entry.children.front()->kind = CJsonNode::Kind::Integer;
        entry.children.front()->integer = nextSeq_;
    }
    ++nextSeq_;
    // The stored line has no newline; only the file copy gets one.
    std::string line = JsonText(entry);
    lines_.push_back(line);
    if (fd_ < 0) {
        return;
    }
    line.push_back('\n');
    std::size_t done = 0;
    // Repeats after partial writes and EINTR; any other failure is printed and ends the write,
    // leaving the in-memory line already stored.
    while (done < line.size()) {
        const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            std::fprintf(stderr, "maker-server: journal write failed: %s\n", std::strerror(errno));
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

// Returns a copy taken under the lock, so callers never see a vector that is being appended to.
std::vector<std::string> CMakerJournal::Lines() const {
    std::lock_guard<std::mutex> guard(lock_);
    return lines_;
}
