// Programs and pages started for the desktop user: always as that user, never as
// root, with the essentials of the user's session environment, detached from
// this process and reaped, so none is left a zombie.
#pragma once

#include <string>
#include <vector>

#include "platform/child_process.h"
#include "platform/desktop_user.h"

// Launch results in the manner of the desktop shell: a value above 32 is a
// success (always kLaunchSucceeded); failures are small values by cause:
// 2 the program does not exist, 3 a folder on its path does not, 5 access was
// refused (a root desktop user, a refused address, a permission), 8 not enough
// memory or processes.
inline constexpr int kLaunchSucceeded = 42;
int LaunchResultOfError(int error);

// ChildEnvironment for the user with HOME their home, USER and LOGNAME their
// name, and DISPLAY, WAYLAND_DISPLAY, XAUTHORITY and DBUS_SESSION_BUS_ADDRESS
// from this process's environment as it started (the toolkit's start as root
// may set XAUTHORITY for itself). XDG_RUNTIME_DIR is this process's when that
// folder is the user's, else /run/user/<uid> when it exists as the user's (whose
// "bus" then stands in for a missing bus address).
ChildEnv DesktopUserEnvironment(const DesktopUser& user);

// The user's runtime folder: XDG_RUNTIME_DIR when that folder is the user's, else
// /run/user/<uid> when it exists as the user's; empty when neither is.
std::string DesktopUserRuntimeFolder(const DesktopUser& user);

// "unix:path=<runtime folder>/bus" when that socket exists and belongs to the
// user; empty otherwise.
std::string DesktopUserSessionBus(const DesktopUser& user);

// Starts argv (argv[0] an absolute path) as the desktop user, in workingFolder
// (empty: where this process is), detached. A launch result; 5 with a log line,
// and nothing started, when the desktop user is root.
int LaunchAsDesktopUser(const std::vector<std::string>& argv, const std::string& workingFolder);

// Opens address with the desktop's handler, as LaunchAsDesktopUser does: the
// program named by ZEL_OPEN_COMMAND (an absolute path), else xdg-open from PATH,
// with the address as its only argument. An empty address, or one beginning with
// "-" that the handler would take for an option, is refused with 5.
int OpenAddressAsDesktopUser(const std::string& address);
