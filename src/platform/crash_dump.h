// The crash dump file: a text record of a fault (signal, addresses, registers,
// backtrace, the stack's first words, the memory map), written from inside the
// signal handler with descriptor calls only.
#pragma once

#include <string>

#include "platform/crash_signals.h"

class CCrashDump {
public:
    // Makes the dump's place ready before any crash: opens the folder of path
    // (kept open, so the dump lands in that very folder even if its path is
    // changed later) and loads what the backtrace needs. False when the folder
    // cannot be opened or the name does not fit.
    static bool Prepare(const std::string& path);

    // Writes the dump of crash to a new file in the folder, created exclusively
    // (no link is followed, no existing file opened), then renames it over the
    // dump's name: an older dump is replaced, anything else at that name is
    // never written through. Signal-safe. False when nothing was written.
    static bool Write(const CrashContext& crash);
};
