// A package file opened for reading only, not through a symbolic link and closed
// on exec: the engine hashes what has arrived while more arrives, and a finished
// package is verified on the descriptor that is later executed.
#pragma once

#include <cstdint>
#include <string>

class CPackageReader {
public:
    CPackageReader() = default;
    ~CPackageReader();
    CPackageReader(const CPackageReader&) = delete;
    CPackageReader& operator=(const CPackageReader&) = delete;

    // Opens an existing regular file read-only (O_NOFOLLOW); errno-style code in
    // error on failure.
    bool Open(const std::string& path, int& error);
    bool IsOpen() const { return fd_ >= 0; }
    // Size of the open file; -1 when none is open.
    std::int64_t Size() const;
    // Reads exactly size bytes at offset; false on an error or a short read (the
    // file ends before offset + size, EIO).
    bool ReadAt(std::int64_t offset, void* data, std::int64_t size, int& error);
    // Hands the descriptor over (to a launcher that executes it); the reader is closed afterwards.
    int Release();
    void Close();

private:
    int fd_ = -1;
};
