// Local time from the C library's time-zone rules.
#include "platform/local_clock.h"

#include <ctime>

LocalDateTime LocalNow() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    ::localtime_r(&now, &parts);
    return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec};
}

std::int64_t UnixTimeNow() { return static_cast<std::int64_t>(std::time(nullptr)); }
