// Wall-clock time in the user's time zone.
#pragma once

#include <cstdint>

struct LocalDateTime {
    int year;
    int month; // 1..12
    int day;
    int hour;
    int minute;
    int second;
};

LocalDateTime LocalNow();
std::int64_t UnixTimeNow();
