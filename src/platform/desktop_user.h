// The user who owns the desktop session the installer serves: PKEXEC_UID, else
// SUDO_UID, else the owner of XDG_RUNTIME_DIR, else the current user.
#pragma once

#include <string>

struct DesktopUser {
    unsigned uid = 0;
    unsigned gid = 0;  // the user's own group (the uid when the user is unknown)
    std::string home;  // from the user database; the sandbox's /home under ZEL_ROOT
};

DesktopUser GetDesktopUser();
