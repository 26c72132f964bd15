// Buffered, allocation-free text output for the crash path.
#include "platform/linux/signal_safe_writer.h"

#include "platform/linux/full_io.h"

CSignalSafeWriter& CSignalSafeWriter::Bytes(const char* data, std::size_t size) {
    while (size > 0) {
        // When the buffer is full it is written out first; Flush empties it even after a failed
        // write, so the loop always makes progress and the text that follows is then dropped.
        if (used_ == sizeof(buffer_)) {
            Flush();
        }
        std::size_t room = sizeof(buffer_) - used_;
        const std::size_t n = size < room ? size : room;
        for (std::size_t i = 0; i < n; ++i) {
            buffer_[used_ + i] = data[i];
        }
        used_ += n;
        data += n;
        size -= n;
    }
    return *this;
}

CSignalSafeWriter& CSignalSafeWriter::Text(const char* text) {
    return text == nullptr ? *this : Bytes(text, SafeLength(text));
}

CSignalSafeWriter& CSignalSafeWriter::Char(char c) {
    return Bytes(&c, 1);
}

CSignalSafeWriter& CSignalSafeWriter::Dec(std::uint64_t value) {
    // The largest 64-bit value has 20 decimal digits, so 24 bytes always suffice.
    char digits[24];
    std::size_t n = 0;
    do {
        // Digits come least significant first and are stored from the end backward; 305 stores
        // '5', then '0', then '3', so the last three bytes read "305".
        digits[sizeof(digits) - 1 - n] = static_cast<char>('0' + value % 10);
        value /= 10;
        ++n;
    } while (value != 0);
    return Bytes(digits + sizeof(digits) - n, n);
}

CSignalSafeWriter& CSignalSafeWriter::SignedDec(std::int64_t value) {
    if (value < 0) {
        Char('-');
        // Two's complement negation in unsigned arithmetic also covers INT64_MIN.
        return Dec(~static_cast<std::uint64_t>(value) + 1);
    }
    return Dec(static_cast<std::uint64_t>(value));
}

CSignalSafeWriter& CSignalSafeWriter::Hex(std::uint64_t value, int minDigits) {
    static const char kDigits[] = "0123456789abcdef";
    char digits[16];
    int n = 0;
    do {
        digits[sizeof(digits) - 1 - static_cast<std::size_t>(n)] = kDigits[value & 0xF];
        value >>= 4;
        ++n;
    } while (value != 0 || (n < minDigits && n < 16));
    Bytes("0x", 2);
    return Bytes(digits + sizeof(digits) - n, static_cast<std::size_t>(n));
}

bool CSignalSafeWriter::Flush() {
    // Once a write has failed, nothing more reaches the descriptor.
    if (used_ > 0 && ok_) {
        int error = 0;
        ok_ = WriteFully(fd_, buffer_, used_, error);
    }
    used_ = 0;
    return ok_;
}

std::size_t SafeLength(const char* text) {
    std::size_t n = 0;
    while (text[n] != '\0') {
        ++n;
    }
    return n;
}

void SafeCopy(char* out, std::size_t size, const char* text, std::size_t length) {
    if (size == 0) {
        return;
    }
    // Leaves room for the terminator: size 4 with length 10 copies 3 bytes.
    const std::size_t n = length < size - 1 ? length : size - 1;
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = text[i];
    }
    out[n] = '\0';
}
