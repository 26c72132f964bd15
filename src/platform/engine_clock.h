// The download engine's sleeps and back-offs, on a factor tests can shrink.
#pragma once

#include <cstdint>

// The factor a ZEL_TIME_SCALE text stands for: a positive finite decimal, else 1.
double ParseTimeScale(const char* text);

// Sleeps ms milliseconds times ZEL_TIME_SCALE (a test-only factor, default 1).
void EngineSleepMs(std::int64_t ms);
// ms scaled by ZEL_TIME_SCALE (rounded, at least 0).
std::int64_t ScaledMs(std::int64_t ms);
