// An open package file of the download engine: positioned writes, its end, flush.
#pragma once

#include <cstdint>
#include <string>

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
