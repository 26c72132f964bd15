// Whole-buffer reads and writes on a descriptor: interruptions and short
// transfers are retried, and a transfer that makes no progress is an error
// (EIO) rather than a loop.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes every byte at the descriptor's position.
bool WriteFully(int fd, const void* data, std::size_t size, int& error);
// Writes every byte at offset.
bool PwriteFully(int fd, const void* data, std::size_t size, std::int64_t offset, int& error);
// Reads exactly size bytes at offset; a file that ends before them gives EIO.
bool PreadFully(int fd, void* data, std::size_t size, std::int64_t offset, int& error);

// Whether a positioned transfer may start: an open descriptor (else EBADF), and a
// span that is not negative, has its bytes and does not overflow (else EINVAL).
bool SpanIsValid(int fd, std::int64_t offset, const void* data, std::int64_t size, int& error);
