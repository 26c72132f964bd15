// The environment the UI toolkit starts with in a process running as root. GTK,
// GIO, GDK-Pixbuf, fontconfig and Xlib load modules and parse files that their
// variables and the XDG folders name; in an elevated process those come from the
// desktop user, so they are removed or pointed at root's own places first. The
// values the desktop user's session needs stay, and the values replaced remain
// readable for the code that works on the user's behalf.
#pragma once

#include <string>

class CToolkitEnvironment {
public:
    // When the effective user is root (once per process): removes the variables
    // that load code or name files to parse, gives HOME, the XDG base folders and
    // the search lists root's own values and selects the in-memory settings
    // backend. The display and session variables stay. Other users keep their
    // environment as it is. The new environment replaces the old one in a single
    // step, so that another thread's getenv sees one or the other.
    static void PrepareForRoot();

    // Removes root's private copy of the display cookie. Xlib reads it only
    // while it opens the display, so it is removed once the toolkit has started
    // (or failed to), and no copy outlives the process.
    static void RemoveDisplayCookieCopy();

    // The value name had before PrepareForRoot changed it (the current value when
    // nothing was changed); false when it was not set.
    static bool Original(const char* name, std::string& value);
};
