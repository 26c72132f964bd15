// Starting programs as the desktop user: uid, gid and groups of that user, the
// session variables it needs, a detached child.
#include "platform/desktop_launch.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <vector>

#include "platform/linux/toolkit_environment.h"
#include "platform/platform_log.h"
#include "platform/platform_paths.h"

namespace {

// These variables are taken from the environment the process started with and copied into the
// launched child's environment.
constexpr const char* kSessionVariables[] = {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS"};

// Counts as the user's folder only when the path is absolute and lstat finds a directory owned by
// uid. Because lstat does not follow links, a symbolic link pointing at a folder is rejected.
bool IsUsersFolder(const std::string& path, unsigned uid) {
    struct stat st {};
    return !path.empty() && path.front() == '/' && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == uid;
}

// Looks up the user name through getpwuid_r with a 16 KiB buffer. When the lookup fails or finds
// no entry it returns an empty string, and USER and LOGNAME are then set to empty.
std::string UserName(unsigned uid) {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        return found->pw_name;
    }
    return {};
}

// Refuses to start anything when the desktop user resolves to root, returning 5. Otherwise it
// starts a detached child with that user's uid, gid and environment. A launch failure is logged
// with its errno and mapped to a result through LaunchResultOfError.
int Launch(const std::vector<std::string>& argv, const std::string& workingFolder, bool searchPath) {
    const DesktopUser user = GetDesktopUser();
    if (user.uid == 0) {
        PlatformLog(1, "[ERROR] platform, the desktop user is root; not starting=[%s]", argv[0].c_str());
        return 5;
    }
    ChildOptions options;
    options.env = DesktopUserEnvironment(user);
    options.uid = static_cast<int>(user.uid);
    options.gid = static_cast<int>(user.gid);
    options.workingFolder = workingFolder;
    options.searchPath = searchPath;
    options.detach = true;
    CChildProcess child;
    if (!child.Launch(argv, options)) {
        PlatformLog(1, "[ERROR] platform, cannot start=[%s] as uid=[%u] errno=[%d]", argv[0].c_str(), user.uid,
                    child.Error());
        return LaunchResultOfError(child.Error());
    }
    PlatformLog(3, "[INFO] platform, started=[%s] as uid=[%u] pid=[%d]", argv[0].c_str(), user.uid, child.Pid());
    return kLaunchSucceeded;
}

} // namespace

// Maps the child's errno to a result code: ENOENT gives 2; ENOTDIR, ELOOP and ENAMETOOLONG give 3;
// ENOMEM and EAGAIN give 8; anything else gives 5.
int LaunchResultOfError(int error) {
    switch (error) {
    case ENOENT:
        return 2;
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
        return 3;
    case ENOMEM:
    case EAGAIN:
        return 8;
    default:
        return 5;
    }
}

// Collects overrides that are applied over the environment ChildEnvironment builds for the uid.
// HOME is set only when the user has one.
ChildEnv DesktopUserEnvironment(const DesktopUser& user) {
    ChildEnv overrides;
    if (!user.home.empty()) {
        overrides["HOME"] = user.home;
    }
    const std::string name = UserName(user.uid);
    overrides["USER"] = name;
    overrides["LOGNAME"] = name;
    // As the process started with them (the toolkit's start may have set XAUTHORITY).
    for (const char* variable : kSessionVariables) {
        if (std::string value; CToolkitEnvironment::Original(variable, value)) {
            overrides[variable] = value;
        }
    }
    // XDG_RUNTIME_DIR is set only when a folder owned by the user is found. The bus address taken
    // from it is used only if the original environment gave none. For example, with uid 1000 and a
    // user-owned socket at /run/user/1000/bus, the child gets "unix:path=/run/user/1000/bus".
    if (const std::string runtime = DesktopUserRuntimeFolder(user); !runtime.empty()) {
        overrides["XDG_RUNTIME_DIR"] = runtime;
        if (const std::string bus = DesktopUserSessionBus(user);
            overrides.count("DBUS_SESSION_BUS_ADDRESS") == 0 && !bus.empty()) {
            overrides["DBUS_SESSION_BUS_ADDRESS"] = bus;
        }
    }
    return ChildEnvironment(overrides, static_cast<int>(user.uid));
}

// Prefers this process's XDG_RUNTIME_DIR when it is a folder the user owns. Otherwise it tries
// /run/user/<uid> mapped through SystemPath, and returns empty when neither qualifies.
std::string DesktopUserRuntimeFolder(const DesktopUser& user) {
    if (const char* value = std::getenv("XDG_RUNTIME_DIR"); value != nullptr && IsUsersFolder(value, user.uid)) {
        return value;
    }
    if (const std::string session = CPlatformPaths::SystemPath("/run/user/" + std::to_string(user.uid));
        IsUsersFolder(session, user.uid)) {
        return session;
    }
    return {};
}

// Gives an address only when the runtime folder holds an entry named "bus" that lstat finds to be
// a socket owned by the user. Otherwise the result is empty.
std::string DesktopUserSessionBus(const DesktopUser& user) {
    const std::string runtime = DesktopUserRuntimeFolder(user);
    struct stat st {};
    if (runtime.empty() || ::lstat((runtime + "/bus").c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) ||
        st.st_uid != user.uid) {
        return {};
    }
    return "unix:path=" + runtime + "/bus";
}

// Only an absolute program path is accepted, and searchPath is false, so the program is never
// looked up through PATH.
int LaunchAsDesktopUser(const std::vector<std::string>& argv, const std::string& workingFolder) {
    if (argv.empty() || argv[0].empty() || argv[0].front() != '/') {
        PlatformLog(1, "[ERROR] platform, not an absolute program=[%s]", argv.empty() ? "" : argv[0].c_str());
        return 2;
    }
    return Launch(argv, workingFolder, false);
}

int OpenAddressAsDesktopUser(const std::string& address) {
    // An empty address is refused. So is one starting with '-', which the opener could read as an
    // option.
    if (address.empty() || address.front() == '-') {
        PlatformLog(1, "[ERROR] platform, refused to open address=[%s]", address.c_str());
        return 5;
    }
    std::string opener = "xdg-open";
    // ZEL_OPEN_COMMAND replaces the opener only when it is an absolute path. Otherwise xdg-open is
    // used, and searchPath true lets it be found through PATH.
    if (const char* command = std::getenv("ZEL_OPEN_COMMAND"); command != nullptr && *command != '\0') {
        if (*command == '/') {
            opener = command;
        } else {
            PlatformLog(2, "[WARN] platform, ZEL_OPEN_COMMAND=[%s] is not an absolute path; using xdg-open", command);
        }
    }
    return Launch({opener, address}, {}, true);
}
