// Own version text and the skin archive hand-over.
#include "app/embedded_resources.h"

#include <cstdio>

#include "app/version_block.h"
#include "platform/resource_table.h"
#include "ui/toolkit/skin_archive.h"

namespace {

// A view over the resource bytes, not a copy; it stays empty until LoadSkin finds the archive.
std::span<const std::uint8_t> g_skinArchive;

// Little-endian read of four bytes; the caller must keep at + 3 inside bytes, which
// FormatOwnVersion's size check ensures.
std::uint32_t ReadU32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
           (static_cast<std::uint32_t>(bytes[at + 2]) << 16) | (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

} // namespace

std::wstring GetOwnVersion(bool fourParts) {
    return FormatOwnVersion(FindResource("VERSION", kResVersion), fourParts);
}

std::wstring FormatOwnVersion(std::span<const std::uint8_t> block, bool fourParts) {
    std::wstring version = L"4.5.9";
    if (block.size() < kFixedInfoOffset + 16) {
        return version;
    }
    const std::uint32_t ms = ReadU32(block, kFixedInfoOffset + 8);
    const std::uint32_t ls = ReadU32(block, kFixedInfoOffset + 12);
    wchar_t text[64];
    if (fourParts) {
        std::swprintf(text, 64, L"%d.%d.%d.%d", static_cast<int>(ms >> 16), static_cast<int>(ms & 0xFFFF),
                      static_cast<int>(ls >> 16), static_cast<int>(ls & 0xFFFF));
    } else {
        std::swprintf(text, 64, L"%d.%d.%d", static_cast<int>(ms >> 16), static_cast<int>(ms & 0xFFFF),
                      static_cast<int>(ls >> 16));
    }
    version = text;
    return version;
}

bool LoadSkin() {
    g_skinArchive = FindResource("ZIPRES", kResSkinZip);
    // When the archive is missing nothing is handed to the toolkit, and GetSkinArchive returns the
    // empty span.
    if (g_skinArchive.empty()) {
        return false;
    }
    // The windows read their layout files and images from the toolkit's current archive.
    return CSkinArchive::SetCurrent(g_skinArchive);
}

std::span<const std::uint8_t> GetSkinArchive() {
    return g_skinArchive;
}
