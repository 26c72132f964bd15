// The desktop user's own folders: the data home and the desktop. Files in them
// are written through CUserHome, never by path.
#pragma once

#include <string>

// $XDG_DATA_HOME (as the process started with it) when the desktop user is the
// current user and it is set to an absolute path, else the user's home +
// "/.local/share/". Ends with "/"; empty when the home is unknown. In a sandbox
// the variable is ignored.
std::string GetDesktopUserDataHome();

// The XDG desktop folder: XDG_DESKTOP_DIR of the user's user-dirs.dirs ("$HOME/…"
// or an absolute path) when it lies inside the home, else home + "/Desktop/".
// user-dirs.dirs is read only as a regular file of the user's config folder
// reached without links. Ends with "/"; empty when the home is unknown.
std::string GetDesktopUserDesktopFolder();
