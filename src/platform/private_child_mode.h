// The private modes in which the installer's executable runs as its own child
// (the folder chooser's process): main() calls RunPrivateChildMode before
// anything else.
#pragma once

// Returned when argv selects no private mode: the program goes on as usual.
inline constexpr int kNotAChildMode = -1;

// Runs the mode argv[1] selects and returns its exit code; kNotAChildMode when
// argv selects none. A mode refuses to run as root (exit code 2).
int RunPrivateChildMode(int argc, char** argv);
