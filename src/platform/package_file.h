// An open package file of the download engine: positioned writes, its end, flush.
#pragma once

#include <cstdint>
#include <string>

// An open package file: positioned writes, flush, close. Not thread-safe by itself;
// the task serialises calls with its file mutex. Tests put their own file behind
// this interface to inject write failures and to watch the order of writes and flushes.
class IPackageFile {
public:
    virtual ~IPackageFile() = default;
    // Opens an existing file (not through a symbolic link) for reading and writing;
    // errno-style code in error on failure.
    virtual bool Open(const std::string& path, int& error) = 0;
    virtual bool IsOpen() const = 0;
    // Writes all bytes at offset; with setEnd the file ends right after them.
    virtual bool WriteAt(std::int64_t offset, const void* data, std::int64_t size, bool setEnd, int& error) = 0;
    // Makes the file exactly size bytes long.
    virtual bool SetEnd(std::int64_t size, int& error) = 0;
    // Makes the written bytes and the file's metadata durable (fsync).
    virtual bool Flush(int& error) = 0;
    // Makes the written bytes durable (fdatasync): before a resume trailer that describes them.
    virtual bool FlushData(int& error) = 0;
    // Closes the file; false when close() reported an error (a delayed write error:
    // bytes written before may be lost).
    virtual bool Close() = 0;
};

class CPackageFile : public IPackageFile {
public:
    CPackageFile() = default;
    ~CPackageFile() override;
    CPackageFile(const CPackageFile&) = delete;
    CPackageFile& operator=(const CPackageFile&) = delete;

    bool Open(const std::string& path, int& error) override;
    bool IsOpen() const override { return fd_ >= 0; }
    bool WriteAt(std::int64_t offset, const void* data, std::int64_t size, bool setEnd, int& error) override;
    bool SetEnd(std::int64_t size, int& error) override;
    bool Flush(int& error) override;
    bool FlushData(int& error) override;
    bool Close() override;

private:
    int fd_ = -1;
    std::int64_t unflushed_ = 0; // bytes written since writeback was last started
};
