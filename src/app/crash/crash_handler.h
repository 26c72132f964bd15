// The process's crash handler: on a fault of any thread it writes the dump file
// beside the executable, records the crash in the track report, sends that
// report (when tasks exist) and the crash event, and lets the process end with
// the fault's signal.
#pragma once

#include <cstddef>
#include <functional>

#include "platform/crash_signals.h"

// Installs the handler once at start-up, right after the log exists. The dump
// is the executable's path + ".dmp". False when part of it could not be set up
// (the signals are still caught when only the dump's folder is missing).
bool InstallCrashHandler();

// The install manager's hook, called on the crashing thread: it copies the task
// results into the track report's fields and returns the number of tasks. The
// report is sent only when that number is not 0. Set it once, before tasks exist.
void SetCrashTaskCounter(std::function<std::size_t()> counter);

// What runs on the faulting thread (the callback of CCrashSignals).
void CrashHandler(const CrashContext& crash);
