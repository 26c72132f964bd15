// Version parsing, comparison and the version texts of files, the installer and the system.
#include "common/version_text.h"

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "common/folder_probes.h"
#include "platform/file_stream.h"
#include "platform/resource_table.h"
#include "platform/system_info.h"
#include "platform/text_convert.h"

namespace {

// Only marker positions below 64 KiB are accepted.
constexpr std::size_t kScanLimit = 64 * 1024;
// At most this many digits and dots are taken after a marker.
constexpr std::size_t kMaxVersionLength = 64;
constexpr int kVersionResourceId = 1;
// Offset in the resource block where the signature word is expected; the two version words follow
// at +8 and +12.
constexpr std::size_t kFixedInfoOffset = 40;
constexpr std::uint32_t kFixedInfoSignature = 0xFEEF04BD;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Little-endian 32-bit read with no bounds check; callers make sure at + 3 is in range.
std::uint32_t ReadU32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
           (static_cast<std::uint32_t>(bytes[at + 2]) << 16) | (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

} // namespace

std::vector<int> ParseVersion(const std::wstring& text) {
    int parts[4] = {0, 0, 0, 0};
    // swscanf stops at the first part that does not parse, and the later parts stay 0: "1.2" gives
    // {1,2,0,0} and "v1.2" gives {0,0,0,0}.
    std::swscanf(text.c_str(), L"%d.%d.%d.%d", &parts[0], &parts[1], &parts[2], &parts[3]);
    return {parts[0], parts[1], parts[2], parts[3]};
}

// Parts are compared in order; when one vector is a prefix of the other, the shorter one is less.
bool VersionLess(const std::vector<int>& a, const std::vector<int>& b) {
    const std::size_t common = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < common; ++i) {
        if (a[i] != b[i]) {
            return a[i] < b[i];
        }
    }
    return a.size() < b.size();
}

bool VersionLess(const std::wstring& a, const std::wstring& b) {
    return VersionLess(ParseVersion(a), ParseVersion(b));
}

bool GetFileVersionText(const std::wstring& path, std::wstring& version) {
    version.clear();
    CFileStream file;
    int error = 0;
    // An empty path or a failed open returns false with version already cleared.
    if (path.empty() || !file.OpenRead(WideToUtf8(path), error)) {
        return false;
    }
    // A little more than the scanned part, so that a version just at the edge is read whole.
    std::string head(kScanLimit + kMaxVersionLength, '\0');
    const std::int64_t got = file.Read(head.data(), head.size(), error);
    if (got < 0) {
        return false;
    }
    head.resize(static_cast<std::size_t>(got));
    const std::size_t markerLength = std::strlen(kFileVersionMarker);
    // The search restarts one byte after each hit and stops at the first marker below the limit
    // that is followed by a digit.
    for (std::size_t at = head.find(kFileVersionMarker); at != std::string::npos && at < kScanLimit;
         at = head.find(kFileVersionMarker, at + 1)) {
        std::size_t end = at + markerLength;
        if (end >= head.size() || !IsDigit(head[end])) {
            continue; // the bare marker, e.g. the text of a scanner's own code
        }
        while (end < head.size() && end - at - markerLength < kMaxVersionLength &&
               (IsDigit(head[end]) || head[end] == '.')) {
            ++end;
        }
        std::string text = head.substr(at + markerLength, end - at - markerLength);
        // Trailing dots are dropped, so a marker followed by "1.2.3." and then a space gives
        // "1.2.3".
        while (!text.empty() && text.back() == '.') {
            text.pop_back();
        }
        version = Utf8ToWide(text);
        return true;
    }
    return false;
}

std::wstring GetFileVersionText(const std::wstring& path) {
    std::wstring version;
    GetFileVersionText(path, version);
    return version;
}

std::wstring VersionTextFromBlock(std::span<const std::uint8_t> block) {
    // At least 56 bytes are needed so that the reads at +8 and +12 stay in range; a short block or
    // a wrong signature gives an empty text.
    if (block.size() < kFixedInfoOffset + 16 || ReadU32(block, kFixedInfoOffset) != kFixedInfoSignature) {
        return {};
    }
    const std::uint32_t ms = ReadU32(block, kFixedInfoOffset + 8);
    const std::uint32_t ls = ReadU32(block, kFixedInfoOffset + 12);
    wchar_t text[64];
    std::swprintf(text, 64, L"%d.%d.%d.%d", static_cast<int>(ms >> 16), static_cast<int>(ms & 0xFFFF),
                  static_cast<int>(ls >> 16), static_cast<int>(ls & 0xFFFF));
    return text;
}

std::wstring GetOwnVersionText() {
    const std::wstring fromResource = VersionTextFromBlock(FindResource("VERSION", kVersionResourceId));
    // The version resource is used first; only when it yields nothing is the module's own file
    // scanned for the marker.
    return fromResource.empty() ? GetFileVersionText(GetModulePath()) : fromResource;
}

std::wstring GetOsVersionText(const std::wstring& prefix) {
    KernelVersion kernel;
    if (!GetKernelVersion(kernel)) {
        // When the kernel version cannot be read, only the prefix is returned.
        return prefix;
    }
    return prefix + std::to_wstring(kernel.major) + L"." + std::to_wstring(kernel.minor) + L"." +
           std::to_wstring(kernel.build);
}
