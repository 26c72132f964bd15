// Lets the platform layer write log lines without depending on the log itself:
// the process's logger installs a sink, and lines are dropped until it does.
#pragma once

using PlatformLogSink = void (*)(int level, const char* line);

void SetPlatformLogSink(PlatformLogSink sink);

// printf-style; the format starts with its "[ERROR] ", "[WARN] " or "[INFO] " tag.
void PlatformLog(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
