// Window registrations in the runtime folder: handle counter, metadata files and sockets.
#include "platform/window_directory.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/file_system.h"
#include "platform/platform_paths.h"
#include "platform/process_identity.h"
#include "platform/text_convert.h"
#include "platform/window_socket.h"

namespace {

// Keeps a shared registry of windows as files in a private win/ folder under the runtime folder.
// For a handle written in hex, "<hex>.meta" holds the owner's pid, class and title, and
// "<hex>.sock" is the window's socket. AllocateHandle hands out handles from a counter file under
// an exclusive flock and reuses a handle only when its registration is dead. ReadMeta, ListMetas
// and IsAlive let any process find live windows and clear stale ones. Shared handles stay within
// this range.
constexpr HWND kFirstHandle = 0x10000;
constexpr HWND kLastHandle = 0x7FFFFFFF;

// Meta values are one line each: bytes below 0x20 and '%' are escaped as %XX.
std::string EscapeLine(const std::string& text) {
    // Escaping control bytes keeps each value on its own line, and escaping '%' lets UnescapeLine
    // tell escapes from literal text.
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x20 || c == '%') {
            AppendPercentEscaped(out, c);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

// A '%' followed by two hex digits becomes that byte; any other '%' and all other bytes are copied
// as they are.
std::string UnescapeLine(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const std::string hex = text.substr(i + 1, 2);
            char* end = nullptr;
            const long v = std::strtol(hex.c_str(), &end, 16);
            if (hex.size() == 2 && end == hex.c_str() + 2) {
                out.push_back(static_cast<char>(v));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

} // namespace

// Returns the registry folder or an empty string when there is no runtime folder or
// EnsurePrivateFolder fails; every path helper here turns an empty folder into an empty path.
std::string CWindowDirectory::Folder() {
    const std::string runtime = CPlatformPaths::RuntimeFolder();
    if (runtime.empty()) {
        return {};
    }
    const std::string folder = runtime + "win/";
    return CPlatformPaths::EnsurePrivateFolder(folder) ? folder : std::string();
}

std::string CWindowDirectory::HandleText(HWND hwnd) {
    char text[32];
    // Upper-case hex without a prefix, e.g. 0x10000 becomes "10000"; ParseHandleText reads it
    // back.
    std::snprintf(text, sizeof(text), "%llX", static_cast<unsigned long long>(hwnd));
    return text;
}

// Accepts one to 16 hex digits with an optional 0x prefix and returns 0 for anything else, which
// callers take as no handle.
HWND CWindowDirectory::ParseHandleText(const std::string& text) {
    std::string digits = text;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits = digits.substr(2);
    }
    if (digits.empty() || digits.size() > 16) {
        return 0;
    }
    HWND value = 0;
    for (char c : digits) {
        int d;
        if (c >= '0' && c <= '9') {
            d = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            d = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            d = c - 'A' + 10;
        } else {
            return 0;
        }
        value = (value << 4) | static_cast<HWND>(d);
    }
    return value;
}

std::string CWindowDirectory::SocketPath(HWND hwnd) {
    const std::string folder = Folder();
    return folder.empty() ? folder : folder + HandleText(hwnd) + ".sock";
}

std::string CWindowDirectory::MetaPath(HWND hwnd) {
    const std::string folder = Folder();
    return folder.empty() ? folder : folder + HandleText(hwnd) + ".meta";
}

// Returns a free handle in [kFirstHandle, kLastHandle], or 0. Under the lock, the counter file
// holds the next decimal handle to try. Up to 1024 candidates are checked: a live registration is
// skipped, and the files of a dead one are removed before the handle is reused. The counter is
// rewritten even when no handle was found, so the next call starts past the ones already tried.
HWND CWindowDirectory::AllocateHandle() {
    const std::string folder = Folder();
    if (folder.empty()) {
        return 0;
    }
    const std::string counterPath = folder + "next-handle";
    const int fd = ::open(counterPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return 0;
    }
    HWND handle = 0;
    if (::flock(fd, LOCK_EX) == 0) {
        char text[32] = {};
        const ssize_t n = ::pread(fd, text, sizeof(text) - 1, 0);
        // A missing, empty or unparsable counter gives 0, which the range check turns into
        // kFirstHandle.
        HWND next = n > 0 ? static_cast<HWND>(std::strtoull(text, nullptr, 10)) : 0;
        for (int tries = 0; tries < 1024; ++tries) {
            // Past kLastHandle the counter wraps: a stored 0x80000000 restarts at 0x10000.
            if (next < kFirstHandle || next > kLastHandle) {
                next = kFirstHandle;
            }
            const HWND candidate = next++;
            const auto meta = ReadMeta(candidate);
            if (meta && IsAlive(*meta)) {
                continue;
            }
            Remove(candidate); // leftovers of a dead process
            handle = candidate;
            break;
        }
        const std::string stored = std::to_string(next);
        // A failed rewrite withdraws the handle, so it is not handed out while the counter still
        // points at it.
        if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, stored.data(), stored.size(), 0) < 0) {
            handle = 0;
        }
        ::flock(fd, LOCK_UN);
    }
    ::close(fd);
    return handle;
}

// Writes three lines through WriteFileAtomically with mode 0600: pid 42, class "A" and title "B"
// give "pid=42\nclass=A\ntitle=B\n".
bool CWindowDirectory::WriteMeta(const WindowMeta& meta) {
    const std::string path = MetaPath(meta.hwnd);
    if (path.empty()) {
        return false;
    }
    const std::string content = "pid=" + std::to_string(meta.pid) +
                                "\nclass=" + EscapeLine(WideToUtf8(meta.className)) +
                                "\ntitle=" + EscapeLine(WideToUtf8(meta.title)) + "\n";
    return WriteFileAtomically(path, content, 0600);
}

// Gives nullopt when there is no folder, the file is missing or over 64 KiB, or it lacks a class
// line or a valid pid (digits only, from 1 to 0x7FFFFFFF). A missing title stays empty, unknown
// lines are ignored, and a repeated key takes its last line.
std::optional<WindowMeta> CWindowDirectory::ReadMeta(HWND hwnd) {
    const std::string path = MetaPath(hwnd);
    std::string content;
    if (path.empty() || !ReadWholeFile(path, content, 64 * 1024)) {
        return std::nullopt;
    }
    WindowMeta meta;
    meta.hwnd = hwnd;
    bool hasPid = false;
    bool hasClass = false;
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos) {
            end = content.size();
        }
        const std::string line = content.substr(start, end - start);
        start = end + 1;
        if (line.rfind("pid=", 0) == 0) {
            char* stop = nullptr;
            const unsigned long pid = std::strtoul(line.c_str() + 4, &stop, 10);
            hasPid = stop && *stop == '\0' && pid > 0 && pid <= 0x7FFFFFFF;
            meta.pid = static_cast<std::uint32_t>(pid);
        } else if (line.rfind("class=", 0) == 0) {
            meta.className = Utf8ToWide(UnescapeLine(line.substr(6)));
            hasClass = true;
        } else if (line.rfind("title=", 0) == 0) {
            meta.title = Utf8ToWide(UnescapeLine(line.substr(6)));
        }
    }
    if (!hasPid || !hasClass) {
        return std::nullopt;
    }
    return meta;
}

// Collects every readable registration and deletes the files of any "<hex>.meta" that does not
// parse; other names are skipped. Liveness is not checked here.
std::vector<WindowMeta> CWindowDirectory::ListMetas() {
    std::vector<WindowMeta> metas;
    const std::string folder = Folder();
    for (const DirEntry& entry : ListDirectory(folder)) {
        const std::string& name = entry.name;
        if (entry.isDirectory || name.size() <= 5 || name.compare(name.size() - 5, 5, ".meta") != 0) {
            continue;
        }
        const HWND hwnd = ParseHandleText(name.substr(0, name.size() - 5));
        if (hwnd == 0) {
            continue;
        }
        if (auto meta = ReadMeta(hwnd)) {
            metas.push_back(*meta);
        } else {
            Remove(hwnd); // unreadable or damaged registration
        }
    }
    return metas;
}

// Unlinks both files and ignores errors, such as a file that is already gone.
void CWindowDirectory::Remove(HWND hwnd) {
    const std::string meta = MetaPath(hwnd);
    const std::string sock = SocketPath(hwnd);
    if (!meta.empty()) {
        ::unlink(meta.c_str());
    }
    if (!sock.empty()) {
        ::unlink(sock.c_str());
    }
}

// Alive needs both a running pid and a bound socket, so a reused pid without the socket still
// counts as dead.
bool CWindowDirectory::IsAlive(const WindowMeta& meta) {
    return IsProcessAlive(meta.pid) && CWindowSocket::IsBound(SocketPath(meta.hwnd));
}

bool CWindowDirectory::Send(HWND hwnd, const std::string& datagram) {
    return CWindowSocket::Send(SocketPath(hwnd), datagram);
}
