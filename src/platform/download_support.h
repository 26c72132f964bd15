// Operating-system facts and services the download engine needs: memory,
// network counters, sleeping on the test time scale, the package file, and
// who holds a file open.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// MemAvailable of /proc/meminfo in bytes (ZEL_MEM_AVAILABLE overrides it); 0 when unknown.
std::uint64_t GetAvailableMemory();

// InSegs of /proc/net/snmp × 1460, in 64 bits (ZEL_MACHINE_RX_BYTES overrides it,
// for tests); 0 when unknown.
std::uint64_t GetMachineRxBytes();

// The pure parsers behind the two readings above: MemAvailable of a /proc/meminfo
// text in bytes, and InSegs of a /proc/net/snmp text (the "Tcp:" header line names
// the column); 0 when the value is missing or not a number.
std::uint64_t ParseMemAvailable(const std::string& meminfo);
std::uint64_t ParseTcpInSegs(const std::string& snmp);

// The factor a ZEL_TIME_SCALE text stands for: a positive finite decimal, else 1.
double ParseTimeScale(const char* text);

// Sleeps ms milliseconds times ZEL_TIME_SCALE (a test-only factor, default 1).
void EngineSleepMs(std::int64_t ms);
// ms scaled by ZEL_TIME_SCALE (rounded, at least 0).
std::int64_t ScaledMs(std::int64_t ms);

// Processes other than this one that hold path open: (pid, command name).
std::vector<std::pair<int, std::string>> ListFileLockers(const std::string& path);

// An open package file: positioned writes, flush, close. Not thread-safe by itself;
// the task serialises calls with its file mutex.
class CPackageFile {
public:
    CPackageFile() = default;
    ~CPackageFile();
    CPackageFile(const CPackageFile&) = delete;
    CPackageFile& operator=(const CPackageFile&) = delete;

    // Opens an existing file for reading and writing; errno-style code in error on failure.
    bool Open(const std::string& path, int& error);
    bool IsOpen() const { return fd_ >= 0; }
    // Writes all bytes at offset (pwrite); with setEnd the file ends right after them.
    bool WriteAt(std::int64_t offset, const void* data, std::int64_t size, bool setEnd, int& error);
    // Makes the file exactly size bytes long.
    bool SetEnd(std::int64_t size, int& error);
    bool Flush(int& error);
    void Close();

private:
    int fd_ = -1;
    std::int64_t unflushed_ = 0; // bytes written since writeback was last started
};

enum class SizedFileResult { Ok = 0, NotCreated = 1, NotSized = 2, EmptyPath = 3 };

// Creates path at size bytes (posix_fallocate where the file system supports it,
// so a full disk is found at once, else ftruncate), replacing an existing file and
// creating missing folders. On failure the file is removed and error holds errno.
SizedFileResult CreateSizedFile(const std::string& path, std::int64_t size, int& error);

// Marks a file hidden where the file system allows (user.hidden extended attribute);
// the ".~P2S" name hides it anyway. Clearing removes the attribute.
void SetFileHidden(const std::string& path, bool hidden);

// Size in bytes, 0 when the file cannot be read.
std::int64_t GetFileSize64(const std::string& path);

// Cuts the file at size; errno-style code in error on failure.
bool TruncateFile(const std::string& path, std::int64_t size, int& error);

// rename(2), replacing the target; errno-style code in error on failure.
bool RenameReplacing(const std::string& from, const std::string& to, int& error);

// Reads count bytes at offset from the end of the file (negative offset); false on a short read.
bool ReadFromEnd(const std::string& path, std::int64_t offsetFromEnd, void* data, std::size_t count);

// Opens the file, fsyncs it, closes it: for the re-flush before a last digest.
// opened (when given) tells a file that could not be opened from a failed flush.
bool FlushFile(const std::string& path, int& error, bool* opened = nullptr);
