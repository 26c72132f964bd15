// Linux backend of the machine counters: /proc/meminfo and /proc/net/snmp, with
// plain-number overrides for tests.
#include "platform/system_counters.h"

#include <charconv>
#include <climits>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace {

constexpr std::uint64_t kBytesPerSegment = 1460;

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

std::uint64_t ParseTcpInSegs(const std::string& snmp) {
    const std::vector<std::string_view> lines = SplitLines(snmp);
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        const std::vector<std::string_view> names = SplitWords(lines[i]);
        if (names.empty() || names[0] != "Tcp:") {
            continue;
        }
        // The first "Tcp:" line names the columns, the next one holds the values.
        const std::vector<std::string_view> values = SplitWords(lines[i + 1]);
        if (values.empty() || values[0] != "Tcp:") {
            return 0;
        }
        for (std::size_t column = 1; column < names.size(); ++column) {
            if (names[column] == "InSegs") {
                std::uint64_t value = 0;
                return column < values.size() && ParseUnsigned(values[column], value) ? value : 0;
            }
        }
        return 0;
    }
    return 0;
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
    std::string text;
    if (!ReadWholeFile("/proc/net/snmp", text)) {
        return 0;
    }
    // The counter wraps at 64 bits like the kernel's own; the product is only ever compared by growth.
    return ParseTcpInSegs(text) * kBytesPerSegment;
}
