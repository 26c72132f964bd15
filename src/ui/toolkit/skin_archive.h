// The skin: an in-memory ZIP archive (layout files and images) read with
// libzip, and the process's current skin that windows load their layouts from.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

class CSkinArchive {
public:
    CSkinArchive();
    ~CSkinArchive();
    CSkinArchive(const CSkinArchive&) = delete;
    CSkinArchive& operator=(const CSkinArchive&) = delete;

    // Opens the archive over bytes that outlive this object (a resource). False,
    // with one log line, when they are not a ZIP archive.
    bool Open(std::span<const std::uint8_t> bytes);
    bool IsOpen() const;
    // The bytes of a member (names compare exactly, then case-insensitively);
    // nothing when absent, unreadable or larger than the archive allows.
    std::optional<std::string> ReadFile(const std::wstring& name) const;

    // The process's skin, set once at start-up (LoadSkin) and read by every window.
    static bool SetCurrent(std::span<const std::uint8_t> bytes);
    static const CSkinArchive& Current();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
