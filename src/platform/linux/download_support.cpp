// Linux backend of the download engine's system services: /proc readings, the
// test time scale, the package file on pwrite/fsync and its sizing with posix_fallocate.
#include "platform/download_support.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

#include "platform/platform_log.h"

namespace {

// Dirty bytes WriteAt lets build up before it starts writeback.
constexpr std::int64_t kWritebackBytes = 32LL * 1024 * 1024;


// Bytes credited per received TCP segment when the kernel's segment counter is turned into a byte
// figure.
constexpr std::uint64_t kBytesPerSegment = 1460;
// Extended attribute SetFileHidden sets or removes.
constexpr char kHiddenAttribute[] = "user.hidden";

// A whole text of decimal digits as a 64-bit number.
bool ParseUnsigned(std::string_view text, std::uint64_t& value) {
    if (text.empty()) {
        return false;
    }
    // The whole text must be digits: a sign, a space or a trailing unit such as "12kB" fails the
    // end check, and a value past 64 bits gives result_out_of_range.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// Appends the file to text in blocks until fread returns 0, without sizing it first; "e" opens it
// close-on-exec.
bool ReadProcText(const char* path, std::string& text) {
    FILE* file = std::fopen(path, "re");
    if (file == nullptr) {
        return false;
    }
    char block[4096];
    std::size_t n = 0;
    while ((n = std::fread(block, 1, sizeof(block), file)) > 0) {
        text.append(block, n);
    }
    std::fclose(file);
    return true;
}

// The value of an override variable, when it is set to a plain number.
bool ReadOverride(const char* name, std::uint64_t& value) {
    const char* text = std::getenv(name);
    return text != nullptr && ParseUnsigned(text, value);
}

// Spaces and tabs separate words and runs of them collapse, so "MemAvailable:   2048 kB" gives
// three words.
std::vector<std::string_view> SplitWords(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t pos = 0;
    while (pos < line.size()) {
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) {
            ++pos;
        }
        const std::size_t start = pos;
        while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t') {
            ++pos;
        }
        if (pos > start) {
            words.push_back(line.substr(start, pos - start));
        }
    }
    return words;
}

// A trailing newline adds no empty last line, while "a\n\nb" gives "a", "" and "b".
std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return lines;
}

bool IsAllDigits(const char* text) {
    if (*text == '\0') {
        return false;
    }
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') {
            return false;
        }
    }
    return true;
}

// Strips the line end that comm ends with; empty when the process is gone or unreadable.
std::string ReadCommandName(const std::string& pid) {
    std::string name;
    if (!ReadProcText(("/proc/" + pid + "/comm").c_str(), name)) {
        return {};
    }
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) {
        name.pop_back();
    }
    return name;
}

// True when some descriptor of the process points at target.
bool ProcessHoldsFile(const std::string& pid, const std::string& target) {
    const std::string fdFolder = "/proc/" + pid + "/fd";
    DIR* dir = ::opendir(fdFolder.c_str());
    if (dir == nullptr) {
        return false; // gone, or not ours to look at
    }
    bool holds = false;
    char link[PATH_MAX];
    while (const dirent* entry = ::readdir(dir)) {
        if (!IsAllDigits(entry->d_name)) {
            continue;
        }
        // The link text is not terminated, so the comparison uses its length n and matches only
        // when it equals target exactly.
        const ssize_t n = ::readlinkat(::dirfd(dir), entry->d_name, link, sizeof(link) - 1);
        if (n > 0 && target.compare(0, std::string::npos, link, static_cast<std::size_t>(n)) == 0) {
            holds = true;
            break;
        }
    }
    ::closedir(dir);
    return holds;
}

// Creates every missing level of folder (which ends at its last "/").
bool CreateFolders(const std::string& folder) {
    struct stat st {};
    if (folder.empty() || (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
        return true;
    }
    // The search starts at 1 to skip the root slash; for "/a/b/" it makes "/a" and then "/a/b",
    // and an existing level is not an error.
    for (std::size_t pos = folder.find('/', 1); pos != std::string::npos; pos = folder.find('/', pos + 1)) {
        const std::string level = folder.substr(0, pos);
        if (::mkdir(level.c_str(), 0755) != 0 && errno != EEXIST) {
            return false;
        }
    }
    // A folder given without a final slash has its last level made here.
    if (folder.back() != '/' && ::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
        return false;
    }
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Gives the open file its full size: allocated blocks where the file system can
// (so a full disk shows now, not in the middle of a download), else a sparse end.
SizedFileResult SizeFile(int fd, std::int64_t size, int& error) {
    // posix_fallocate returns its error number instead of setting errno, so rc is checked and
    // retried on EINTR.
    int rc = 0;
    do {
        rc = ::posix_fallocate(fd, 0, static_cast<off_t>(size));
    } while (rc == EINTR);
    if (rc == 0) {
        return SizedFileResult::Ok;
    }
    // EOPNOTSUPP and EINVAL mean the file system cannot allocate, which falls back to ftruncate;
    // any other code is a real failure.
    if (rc != EOPNOTSUPP && rc != EINVAL) {
        error = rc; // ENOSPC, EFBIG, EDQUOT and the like: the size was not set
        return SizedFileResult::NotSized;
    }
    while (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
        if (errno != EINTR) {
            error = errno;
            return SizedFileResult::NotSized;
        }
    }
    return SizedFileResult::Ok;
}

} // namespace

// Uses the first MemAvailable line. "MemAvailable: 2048 kB" gives 2097152; without the kB unit the
// number is taken as bytes. A missing line, a bad number or an overflow when scaling gives 0.
std::uint64_t ParseMemAvailable(const std::string& meminfo) {
    for (const std::string_view line : SplitLines(meminfo)) {
        const std::vector<std::string_view> words = SplitWords(line);
        if (words.size() < 2 || words[0] != "MemAvailable:") {
            continue;
        }
        std::uint64_t value = 0;
        if (!ParseUnsigned(words[1], value)) {
            return 0;
        }
        if (words.size() >= 3 && words[2] == "kB") {
            if (value > UINT64_MAX / 1024) {
                return 0;
            }
            value *= 1024;
        }
        return value;
    }
    return 0;
}

// Matches the column by name: "Tcp: RtoAlgorithm InSegs" followed by "Tcp: 1 500" gives 500. 0
// when the value line, the column or its number is missing.
std::uint64_t ParseTcpInSegs(const std::string& snmp) {
    const std::vector<std::string_view> lines = SplitLines(snmp);
    // i + 1 < size guarantees a following line to read the values from.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        const std::vector<std::string_view> names = SplitWords(lines[i]);
        if (names.empty() || names[0] != "Tcp:") {
            continue;
        }
        // The first "Tcp:" line names the columns, the next one holds the values.
        const std::vector<std::string_view> values = SplitWords(lines[i + 1]);
        if (values.empty() || values[0] != "Tcp:") {
            return 0;
        }
        // Column 0 is the "Tcp:" label itself.
        for (std::size_t column = 1; column < names.size(); ++column) {
            if (names[column] == "InSegs") {
                std::uint64_t value = 0;
                return column < values.size() && ParseUnsigned(values[column], value) ? value : 0;
            }
        }
        return 0;
    }
    return 0;
}

std::uint64_t GetAvailableMemory() {
    std::uint64_t value = 0;
    // A plain-number override wins over /proc; 0 when the file cannot be read.
    if (ReadOverride("ZEL_MEM_AVAILABLE", value)) {
        return value;
    }
    std::string text;
    return ReadProcText("/proc/meminfo", text) ? ParseMemAvailable(text) : 0;
}

std::uint64_t GetMachineRxBytes() {
    std::uint64_t value = 0;
    if (ReadOverride("ZEL_MACHINE_RX_BYTES", value)) {
        return value;
    }
    std::string text;
    if (!ReadProcText("/proc/net/snmp", text)) {
        return 0;
    }
    // The counter wraps at 64 bits like the kernel's own; the product is only ever compared by growth.
    return ParseTcpInSegs(text) * kBytesPerSegment;
}

// The whole text must be a finite number above zero. "0.5" halves waits, while "abc", "0", "-2" or
// "1x" fall back to 1.0, as does an unset variable.
double ParseTimeScale(const char* text) {
    if (text == nullptr || *text == '\0') {
        return 1.0;
    }
    const char* end = text;
    while (*end != '\0') {
        ++end;
    }
    double value = 0;
    const auto [stop, ec] = std::from_chars(text, end, value);
    if (ec != std::errc() || stop != end || !std::isfinite(value) || value <= 0) {
        return 1.0;
    }
    return value;
}

// The scale is read from the environment on every call. 1000 ms at scale 0.25 gives 250;
// non-positive input gives 0, and the result saturates at INT64_MAX.
std::int64_t ScaledMs(std::int64_t ms) {
    if (ms <= 0) {
        return 0;
    }
    const double scaled = static_cast<double>(ms) * ParseTimeScale(std::getenv("ZEL_TIME_SCALE"));
    if (scaled >= static_cast<double>(INT64_MAX)) {
        return INT64_MAX;
    }
    return std::llround(scaled);
}

void EngineSleepMs(std::int64_t ms) {
    const std::int64_t scaled = ScaledMs(ms);
    // A short wait can round to 0 (3 ms at scale 0.1) and then no sleep happens at all.
    if (scaled > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(scaled));
    }
}

std::vector<std::pair<int, std::string>> ListFileLockers(const std::string& path) {
    std::vector<std::pair<int, std::string>> lockers;
    char resolved[PATH_MAX];
    // realpath makes path comparable with the resolved link text under /proc/<pid>/fd.
    if (path.empty() || ::realpath(path.c_str(), resolved) == nullptr) {
        return lockers;
    }
    const std::string target = resolved;
    const std::string self = std::to_string(::getpid());
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return lockers;
    }
    while (const dirent* entry = ::readdir(proc)) {
        // Skips non-process entries and this process; processes whose descriptors cannot be listed
        // are not reported.
        if (!IsAllDigits(entry->d_name) || self == entry->d_name) {
            continue;
        }
        const std::string pid = entry->d_name;
        if (ProcessHoldsFile(pid, target)) {
            lockers.emplace_back(std::atoi(pid.c_str()), ReadCommandName(pid));
        }
    }
    ::closedir(proc);
    return lockers;
}

CPackageFile::~CPackageFile() {
    Close();
}

bool CPackageFile::Open(const std::string& path, int& error) {
    // Any earlier descriptor is closed first; error is 0 on success.
    Close();
    fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    error = fd_ < 0 ? errno : 0;
    return fd_ >= 0;
}

bool CPackageFile::WriteAt(std::int64_t offset, const void* data, std::int64_t size, bool setEnd, int& error) {
    error = 0;
    if (fd_ < 0) {
        error = EBADF;
        return false;
    }
    // The last check rejects offset + size overflowing int64 before any write.
    if (offset < 0 || size < 0 || (size > 0 && data == nullptr) || offset > INT64_MAX - size) {
        error = EINVAL;
        return false;
    }
    const char* bytes = static_cast<const char*>(data);
    std::int64_t done = 0;
    // pwrite may write less than asked; the loop resumes at the byte where it stopped, and EINTR
    // retries.
    while (done < size) {
        const ssize_t n = ::pwrite(fd_, bytes + done, static_cast<std::size_t>(size - done), offset + done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errno;
            return false;
        }
        if (n == 0) {
            error = EIO; // no progress and no reason given: do not spin
            return false;
        }
        done += n;
    }
    // Start writing dirty pages out every so often instead of leaving a whole
    // package to the final flush; SYNC_FILE_RANGE_WRITE only starts the I/O.
    unflushed_ += size;
    // Counts bytes across calls and resets before starting writeback of the whole file (offset 0,
    // length 0 meaning to the end). The call's result is not used.
    if (unflushed_ >= kWritebackBytes) {
        unflushed_ = 0;
        ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
    }
    // With setEnd the file is cut or extended to end exactly after this block.
    return !setEnd || SetEnd(offset + size, error);
}

bool CPackageFile::SetEnd(std::int64_t size, int& error) {
    error = 0;
    if (fd_ < 0) {
        error = EBADF;
        return false;
    }
    if (size < 0) {
        error = EINVAL;
        return false;
    }
    while (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
        if (errno != EINTR) {
            error = errno;
            return false;
        }
    }
    return true;
}

bool CPackageFile::Flush(int& error) {
    error = 0;
    if (fd_ < 0) {
        error = EBADF;
        return false;
    }
    if (::fsync(fd_) != 0) {
        error = errno;
        return false;
    }
    return true;
}

// Safe to call twice: fd_ is set to -1 after closing, and the destructor and Open rely on this.
void CPackageFile::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

SizedFileResult CreateSizedFile(const std::string& path, std::int64_t size, int& error) {
    error = 0;
    if (path.empty()) {
        return SizedFileResult::EmptyPath;
    }
    struct stat st {};
    // lstat does not follow links, so an entry of any kind at path is removed. When removal fails
    // only a warning is logged, and the O_TRUNC open below truncates what is there.
    if (::lstat(path.c_str(), &st) == 0 && ::unlink(path.c_str()) != 0) {
        PlatformLog(2, "[WARN] before create, delete file=[%s], error=[%d].", path.c_str(), errno);
    }
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos) {
        CreateFolders(path.substr(0, slash + 1)); // a failure shows in the open below
    }
    const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
    const int openError = fd < 0 ? errno : 0;
    PlatformLog(3, "[INFO] create file=[%s], hFile=[%d], error=[%d].", path.c_str(), fd, openError);
    if (fd < 0) {
        error = openError;
        return SizedFileResult::NotCreated;
    }
    // The package is later run by other users and processes: readable whatever the umask.
    ::fchmod(fd, 0644);
    SizedFileResult result = SizedFileResult::Ok;
    // A size of 0 or less leaves an empty file.
    if (size > 0) {
        result = SizeFile(fd, size, error);
    }
    ::close(fd);
    // A file that could not be given its size is deleted, so no short file remains.
    if (result != SizedFileResult::Ok) {
        ::unlink(path.c_str());
    }
    return result;
}

void SetFileHidden(const std::string& path, bool hidden) {
    if (hidden) {
        ::setxattr(path.c_str(), kHiddenAttribute, "1", 1, 0); // unsupported: the name hides it
    } else {
        ::removexattr(path.c_str(), kHiddenAttribute);
    }
}

// 0 for an empty path, a missing entry or a non-regular file, which reads the same as an empty
// file.
std::int64_t GetFileSize64(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return 0;
    }
    return static_cast<std::int64_t>(st.st_size);
}

bool TruncateFile(const std::string& path, std::int64_t size, int& error) {
    error = 0;
    if (size < 0) {
        error = EINVAL;
        return false;
    }
    while (::truncate(path.c_str(), static_cast<off_t>(size)) != 0) {
        if (errno != EINTR) {
            error = errno;
            return false;
        }
    }
    return true;
}

bool RenameReplacing(const std::string& from, const std::string& to, int& error) {
    error = 0;
    // rename replaces an existing to in one step; it fails with EXDEV across file systems.
    if (::rename(from.c_str(), to.c_str()) != 0) {
        error = errno;
        return false;
    }
    return true;
}

// offsetFromEnd must be 0 or negative. For a 100-byte file, -16 with count 16 reads bytes 84 to
// 99, while count 17 fails the bound check.
bool ReadFromEnd(const std::string& path, std::int64_t offsetFromEnd, void* data, std::size_t count) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && offsetFromEnd <= 0 && -offsetFromEnd <= st.st_size;
    const std::int64_t start = ok ? st.st_size + offsetFromEnd : 0;
    // Only bytes inside the file: the block must end at or before the end.
    ok = ok && count <= static_cast<std::uint64_t>(st.st_size - start);
    std::size_t done = 0;
    while (ok && done < count) {
        const ssize_t n = ::pread(fd, static_cast<char*>(data) + done, count - done, start + done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return ok;
}

// opened tells the caller whether the open or the fsync failed; error holds that call's errno.
bool FlushFile(const std::string& path, int& error, bool* opened) {
    CPackageFile file;
    const bool open = file.Open(path, error);
    if (opened != nullptr) {
        *opened = open;
    }
    return open && file.Flush(error);
}
