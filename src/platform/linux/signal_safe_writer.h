// Text output that is safe inside a signal handler: a fixed buffer flushed with
// write(2), numbers formatted by hand. No allocation, no locale, no stdio.
#pragma once

#include <cstddef>
#include <cstdint>

class CSignalSafeWriter {
public:
    explicit CSignalSafeWriter(int fd) : fd_(fd) {}
    ~CSignalSafeWriter() { Flush(); }
    CSignalSafeWriter(const CSignalSafeWriter&) = delete;
    CSignalSafeWriter& operator=(const CSignalSafeWriter&) = delete;

    CSignalSafeWriter& Text(const char* text);
    CSignalSafeWriter& Bytes(const char* data, std::size_t size);
    CSignalSafeWriter& Char(char c);
    // Unsigned decimal.
    CSignalSafeWriter& Dec(std::uint64_t value);
    CSignalSafeWriter& SignedDec(std::int64_t value);
    // "0x" and lower-case hexadecimal digits, at least minDigits of them.
    CSignalSafeWriter& Hex(std::uint64_t value, int minDigits = 1);
    // A full-width address ("0x" + 16 digits on a 64-bit process).
    CSignalSafeWriter& Address(std::uintptr_t value) { return Hex(value, static_cast<int>(sizeof(value) * 2)); }

    // Writes what is buffered; false once any write has failed.
    bool Flush();
    bool Ok() const { return ok_; }

private:
    int fd_;
    bool ok_ = true;
    std::size_t used_ = 0;
    char buffer_[4096];
};

// Signal-safe helpers on plain character arrays.
std::size_t SafeLength(const char* text);
// Copies text into out (size bytes, always terminated); the copy is cut when too long.
void SafeCopy(char* out, std::size_t size, const char* text, std::size_t length);
