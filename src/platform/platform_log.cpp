// Forwarding of platform log lines to the installed sink.
#include "platform/platform_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {
// Atomic, so a sink can be installed while other threads log.
std::atomic<PlatformLogSink> g_sink{nullptr};
}

void SetPlatformLogSink(PlatformLogSink sink) { g_sink.store(sink); }

void PlatformLog(int level, const char* format, ...) {
    PlatformLogSink sink = g_sink.load();
    if (sink == nullptr) {
        return;
    }
    // vsnprintf cuts longer lines to 1023 characters and always terminates them.
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    sink(level, line);
}
