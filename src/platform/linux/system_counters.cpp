// Linux backend of the machine counters: /proc/meminfo and /proc/net/dev, with
// plain-number overrides for tests.
#include "platform/system_counters.h"

#include <charconv>
#include <climits>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace {

// A whole text of decimal digits as a 64-bit number.
bool ParseUnsigned(std::string_view text, std::uint64_t& value) {
    if (text.empty()) {
        return false;
    }
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// The value of an override variable, when it is set to a plain number.
bool ReadOverride(const char* name, std::uint64_t& value) {
    const char* text = std::getenv(name);
    return text != nullptr && ParseUnsigned(text, value);
}

std::vector<std::string_view> SplitWords(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t pos = 0;
    while (pos < line.size()) {
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) {
            ++pos;
        }
        const std::size_t start = pos;
        while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t') {
            ++pos;
        }
        if (pos > start) {
            words.push_back(line.substr(start, pos - start));
        }
    }
    return words;
}

std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return lines;
}

} // namespace

std::uint64_t ParseMemAvailable(const std::string& meminfo) {
    for (const std::string_view line : SplitLines(meminfo)) {
        const std::vector<std::string_view> words = SplitWords(line);
        if (words.size() < 2 || words[0] != "MemAvailable:") {
            continue;
        }
        std::uint64_t value = 0;
        if (!ParseUnsigned(words[1], value)) {
            return 0;
        }
        if (words.size() >= 3 && words[2] == "kB") {
            if (value > UINT64_MAX / 1024) {
                return 0;
            }
            value *= 1024;
        }
        return value;
    }
    return 0;
}

std::uint64_t ParseNetDevRxBytes(const std::string& netdev) {
    // "  name: rx_bytes rx_packets ..." after two header lines; the name may run into
    // the first number ("eth0:123"), so the line is split at its colon.
    std::uint64_t sum = 0;
    for (const std::string_view line : SplitLines(netdev)) {
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || line.find('|') != std::string_view::npos) {
            continue;
        }
        const std::vector<std::string_view> values = SplitWords(line.substr(colon + 1));
        std::uint64_t bytes = 0;
        if (values.empty() || !ParseUnsigned(values[0], bytes)) {
            continue;
        }
        sum += bytes; // wraps at 64 bits like the counters themselves; only growth is used
    }
    return sum;
}

std::uint64_t GetAvailableMemory() {
    std::uint64_t value = 0;
    if (ReadOverride("ZEL_MEM_AVAILABLE", value)) {
        return value;
    }
    std::string text;
    return ReadWholeFile("/proc/meminfo", text) ? ParseMemAvailable(text) : 0;
}

std::uint64_t GetMachineRxBytes() {
    std::uint64_t value = 0;
    if (ReadOverride("ZEL_MACHINE_RX_BYTES", value)) {
        return value;
    }
    // Bytes, not TCP segments: a loopback segment carries up to 64 KiB, so counting
    // segments at a fixed size would make the task's share look tiny there.
    std::string text;
    return ReadWholeFile("/proc/net/dev", text) ? ParseNetDevRxBytes(text) : 0;
}
