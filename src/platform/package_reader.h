// A package file opened for reading at any offset, beside the descriptor that
// writes it: the download engine hashes what has arrived while more arrives.
#pragma once

#include <cstdint>
#include <string>

class CPackageReader {
public:
    CPackageReader() = default;
    ~CPackageReader();
    CPackageReader(const CPackageReader&) = delete;
    CPackageReader& operator=(const CPackageReader&) = delete;

    // Opens an existing file read-only, not through a symbolic link; errno-style
    // code in error on failure.
    bool Open(const std::string& path, int& error);
    bool IsOpen() const { return fd_ >= 0; }
    // Reads exactly size bytes at offset; false on an error or a short read (the
    // file ends before offset + size).
    bool ReadAt(std::int64_t offset, void* data, std::int64_t size, int& error);
    void Close();

private:
    int fd_ = -1;
};
