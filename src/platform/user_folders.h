// The desktop user's own folders (data home, desktop), and handing a file that
// an elevated process made in them over to that user.
#pragma once

#include <string>

// $XDG_DATA_HOME when the desktop user is the current user and it is set to an
// absolute path, else the user's home + "/.local/share/". Ends with "/"; empty
// when the home is unknown. In a sandbox the variable is ignored.
std::string GetDesktopUserDataHome();

// The XDG desktop folder: XDG_DESKTOP_DIR of the user's user-dirs.dirs
// ("$HOME/…" or an absolute path), else home + "/Desktop/". Ends with "/"; empty
// when the home is unknown.
std::string GetDesktopUserDesktopFolder();

// Gives a file (not following a symlink) to the desktop user when the process
// runs as root for another user, so that the user can change or remove it. True
// when nothing had to be done.
bool HandFileToDesktopUser(const std::string& path);
