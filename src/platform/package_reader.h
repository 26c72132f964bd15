// A finished package opened for reading only: not through a symbolic link and
// closed on exec, so the bytes that were verified are the bytes later run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CPackageReader {
public:
    CPackageReader() = default;
    ~CPackageReader();
    CPackageReader(const CPackageReader&) = delete;
    CPackageReader& operator=(const CPackageReader&) = delete;

    // Opens a regular file read-only (O_NOFOLLOW); errno-style code in error on failure.
    bool Open(const std::string& path, int& error);
    bool IsOpen() const { return fd_ >= 0; }
    // Size of the open file; -1 when none is open.
    std::int64_t Size() const;
    // Reads up to count bytes at offset; the bytes read, 0 at the end, -1 on an error.
    std::int64_t ReadAt(std::int64_t offset, void* data, std::size_t count) const;
    // Hands the descriptor over (to a launcher that executes it); the reader is closed afterwards.
    int Release();
    void Close();

private:
    int fd_ = -1;
};
