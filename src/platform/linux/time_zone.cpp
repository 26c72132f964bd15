// The time zone bias from the C library's time-zone rules.
#include "platform/time_zone.h"

#include <ctime>

int GetTimeZoneBias() {
    // localtime_r need not re-read TZ; tzset makes a changed TZ take effect.
    ::tzset();
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    if (::localtime_r(&now, &parts) == nullptr) {
        return 0;
    }
    return static_cast<int>(-parts.tm_gmtoff / 60);
}

int GetStandardTimeZoneBias() {
    // After tzset the C library's timezone holds the seconds west of UTC of the
    // zone's standard time, which daylight saving does not change.
    ::tzset();
    return static_cast<int>(timezone / 60);
}
