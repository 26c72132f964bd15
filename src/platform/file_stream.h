// One open file for streaming: reads in blocks, appends, or a file created new.
// Every descriptor is close-on-exec, so no child process inherits it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CFileStream {
public:
    CFileStream() = default;
    ~CFileStream();
    CFileStream(const CFileStream&) = delete;
    CFileStream& operator=(const CFileStream&) = delete;

    // Opens an existing file for reading.
    bool OpenRead(const std::string& path, int& error);
    // Opens an existing regular file that the process's user owns, for reading.
    // A symbolic link at path is refused (ELOOP); so is anything but a regular
    // file (EINVAL), without blocking on a FIFO or a device, and a file of
    // another owner (EPERM).
    bool OpenReadOwnRegular(const std::string& path, int& error);
    // Opens path for appending, creating it with mode when missing; a symbolic
    // link at path is refused (ELOOP).
    bool OpenAppend(const std::string& path, unsigned mode, int& error);
    // Creates path, which must not exist yet (EEXIST), not even as a symbolic link.
    bool CreateNew(const std::string& path, unsigned mode, int& error);

    bool IsOpen() const { return fd_ >= 0; }

    // Reads until size bytes or the end of the file; the count read, or -1 with
    // error set when a read fails.
    std::int64_t Read(void* data, std::size_t size, int& error);
    // Writes every byte (short writes and interruptions are retried).
    bool WriteAll(const void* data, std::size_t size, int& error);
    void Close();

private:
    bool OpenWith(const std::string& path, int flags, unsigned mode, int& error);

    int fd_ = -1;
};

// Reads a whole file of at most limit bytes; false with error set (EFBIG when
// the file is longer) otherwise.
bool ReadFileBytes(const std::string& path, std::string& content, std::size_t limit, int& error);
