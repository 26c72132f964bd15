// The display's cookie file for a process running as root. Xlib opens the file
// XAUTHORITY names (or $HOME/.Xauthority) with root's rights: a FIFO there would
// hang the process, a symbolic link would have root read whatever it points at.
// The cookie is copied once, carefully, into root's own runtime folder instead.
#pragma once

#include <string>

class CDisplayCookie {
public:
    // Opens source without following a final link and without blocking, requires
    // a regular file of owner (the desktop user) or of root of at most 64 KiB,
    // and copies its bytes into a new 0600 file in root's runtime folder, whose
    // path is put in copy. False with a log line when any of it fails.
    static bool CopyForRoot(const std::string& source, unsigned owner, std::string& copy);
};
