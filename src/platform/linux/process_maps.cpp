// Signal-safe reading of /proc/self/maps.
#include "platform/linux/process_maps.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/linux/signal_safe_writer.h"

namespace {

const char kMapsPath[] = "/proc/self/maps";

int OpenMaps() {
    int fd;
    do {
        // Retried while interrupted, because a signal can arrive while a crash handler is reading.
        fd = ::open(kMapsPath, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Returns 0 at end of file and a negative value on any error other than EINTR.
ssize_t ReadSome(int fd, char* buffer, std::size_t size) {
    ssize_t n;
    do {
        n = ::read(fd, buffer, size);
    } while (n < 0 && errno == EINTR);
    return n;
}

// Reads a hexadecimal or decimal number; p is advanced past it.
bool Number(const char*& p, int base, std::uint64_t& value) {
    // Parses no sign and has no overflow check: more than 64 bits of digits wrap. Letters count
    // only in base 16. Returns false, with p unchanged, when no digit was read.
    value = 0;
    const char* begin = p;
    for (;; ++p) {
        int digit;
        if (*p >= '0' && *p <= '9') {
            digit = *p - '0';
        } else if (base == 16 && *p >= 'a' && *p <= 'f') {
            digit = *p - 'a' + 10;
        } else if (base == 16 && *p >= 'A' && *p <= 'F') {
            digit = *p - 'A' + 10;
        } else {
            break;
        }
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    }
    return p != begin;
}

bool Expect(const char*& p, char c) {
    if (*p != c) {
        return false;
    }
    ++p;
    return true;
}

// "start-end perms offset major:minor inode   path"
bool ParseLine(const char* line, bool complete, MapsEntry& entry) {
    const char* p = line;
    std::uint64_t start, end, offset, major, minor, inode;
    if (!Number(p, 16, start) || !Expect(p, '-') || !Number(p, 16, end) || !Expect(p, ' ')) {
        return false;
    }
    // The permission field is four characters such as "r-xp". Each is checked to be non-NUL before
    // indexing, so a short line cannot be read past its terminator. Only the third character, x,
    // is kept.
    if (p[0] == '\0' || p[1] == '\0' || p[2] == '\0' || p[3] == '\0') {
        return false;
    }
    entry.executable = p[2] == 'x';
    p += 4;
    if (!Expect(p, ' ') || !Number(p, 16, offset) || !Expect(p, ' ') || !Number(p, 16, major) || !Expect(p, ':') ||
        !Number(p, 16, minor) || !Expect(p, ' ') || !Number(p, 10, inode)) {
        return false;
    }
    // The kernel pads the path column with spaces. An anonymous mapping has no path, so its path
    // is left empty.
    while (*p == ' ') {
        ++p;
    }
    entry.start = static_cast<std::uintptr_t>(start);
    entry.end = static_cast<std::uintptr_t>(end);
    entry.offset = offset;
    entry.device = makedev(static_cast<unsigned>(major), static_cast<unsigned>(minor));
    entry.inode = inode;
    entry.pathComplete = complete;
    SafeCopy(entry.path, sizeof(entry.path), p, SafeLength(p));
    return true;
}

} // namespace

// Reads in 4096-byte chunks and rebuilds lines across chunk boundaries in line. It stops at the
// first mapping whose half-open range [start, end) holds address, and entry is written only on a
// match.
bool CProcessMaps::Find(std::uintptr_t address, MapsEntry& entry) {
    const int fd = OpenMaps();
    if (fd < 0) {
        return false;
    }
    char chunk[4096];
    char line[PATH_MAX + 128];
    std::size_t used = 0;
    bool complete = true;
    bool found = false;
    for (;;) {
        const ssize_t n = ReadSome(fd, chunk, sizeof(chunk));
        if (n <= 0) {
            break;
        }
        for (ssize_t i = 0; i < n && !found; ++i) {
            if (chunk[i] != '\n') {
                // Bytes past the buffer are dropped, but the line is still parsed with
                // pathComplete false. The caller can then see that the path was cut.
                if (used + 1 < sizeof(line)) {
                    line[used++] = chunk[i];
                } else {
                    complete = false;
                }
                continue;
            }
            // A line is parsed only when its newline is reached. A final line without a newline
            // would not be parsed.
            line[used] = '\0';
            MapsEntry candidate;
            if (ParseLine(line, complete, candidate) && address >= candidate.start && address < candidate.end) {
                entry = candidate;
                found = true;
            }
            used = 0;
            complete = true;
        }
        if (found) {
            break;
        }
    }
    ::close(fd);
    return found;
}

bool CProcessMaps::CopyTo(CSignalSafeWriter& out) {
    const int fd = OpenMaps();
    if (fd < 0) {
        return false;
    }
    char chunk[4096];
    bool ok = true;
    for (;;) {
        const ssize_t n = ReadSome(fd, chunk, sizeof(chunk));
        // A read error ends the copy with false. Bytes already passed to out stay written.
        if (n < 0) {
            ok = false;
        }
        if (n <= 0) {
            break;
        }
        out.Bytes(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // Also fails when the writer itself reported a failure.
    return ok && out.Ok();
}
