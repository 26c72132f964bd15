// Linux backend of the engine's sleeps: ZEL_TIME_SCALE read from the environment.
#include "platform/engine_clock.h"

#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <system_error>
#include <thread>

// Returns 1.0 for a null, empty, unparsable, partly parsed, non-finite, zero or negative text, so
// a bad setting never stops or reverses sleeps; "0.5" gives 0.5, "0.5x" gives 1.0.
double ParseTimeScale(const char* text) {
    if (text == nullptr || *text == '\0') {
        return 1.0;
    }
    const char* end = text;
    while (*end != '\0') {
        ++end;
    }
    double value = 0;
    const auto [stop, ec] = std::from_chars(text, end, value);
    if (ec != std::errc() || stop != end || !std::isfinite(value) || value <= 0) {
        return 1.0;
    }
    return value;
}

std::int64_t ScaledMs(std::int64_t ms) {
    if (ms <= 0) {
        return 0;
    }
    // The variable is read again on each call; 200 ms at scale 0.5 gives 100.
    const double scaled = static_cast<double>(ms) * ParseTimeScale(std::getenv("ZEL_TIME_SCALE"));
    // Clamped first, because llround cannot return a value at or past INT64_MAX.
    if (scaled >= static_cast<double>(INT64_MAX)) {
        return INT64_MAX;
    }
    return std::llround(scaled);
}

void EngineSleepMs(std::int64_t ms) {
    const std::int64_t scaled = ScaledMs(ms);
    if (scaled > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(scaled));
    }
}
