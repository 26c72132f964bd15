// Replaces the toolkit-related environment of a root process with root's own.
#include "platform/linux/toolkit_environment.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <pwd.h>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "platform/desktop_launch.h"
#include "platform/desktop_user.h"
#include "platform/linux/display_cookie.h"
#include "platform/platform_log.h"
#include "platform/platform_paths.h"

extern char** environ;

namespace {

// Variables whose values make the libraries under the toolkit load a module,
// read a file or folder the value names, or change their behaviour for debugging.
// An entry ending in "_" removes every variable that starts with it.
constexpr std::string_view kRemoved[] = {
    "LD_",              // the dynamic loader (preloads, library folders, auditors)
    "GTK_",             // GTK_MODULES, GTK_PATH, GTK_EXE_PREFIX, GTK_DATA_PREFIX, GTK_IM_MODULE_FILE, GTK_THEME...
    "GTK2_",            // GTK2_RC_FILES
    "GTK3_",            // GTK3_MODULES
    "GDK_",             // GDK_PIXBUF_MODULE_FILE, GDK_PIXBUF_MODULEDIR, GDK_DEBUG...
    "GIO_",             // GIO_EXTRA_MODULES, GIO_MODULE_DIR, GIO_USE_VFS...
    "GSETTINGS_",       // GSETTINGS_BACKEND, GSETTINGS_SCHEMA_DIR
    "G_",               // G_DEBUG, G_MESSAGES_DEBUG, G_RESOURCE_OVERLAYS (files replacing built-in resources)...
    "GOBJECT_",         // GOBJECT_DEBUG
    "FONTCONFIG_",      // FONTCONFIG_FILE, FONTCONFIG_PATH, FONTCONFIG_SYSROOT
    "FC_",              // FC_DEBUG
    "PANGO_",           // PANGO_RC_FILE, PANGO_LIBDIR
    "XCURSOR_",         // XCURSOR_PATH: cursor files to parse
    "LIBGL_",           // LIBGL_DRIVERS_PATH: GL drivers to load
    "MESA_",            // MESA_LOADER_DRIVER_OVERRIDE...
    "__EGL_",           // __EGL_VENDOR_LIBRARY_DIRS, __EGL_VENDOR_LIBRARY_FILENAMES
    "__GLX_",           // __GLX_VENDOR_LIBRARY_NAME
    "GBM_",             // GBM_BACKENDS_PATH
    "XLOCALEDIR",       // Xlib's locale database folder
    "XCOMPOSEFILE",     // a compose table to parse
    "XCOMPOSECACHE",    // compiled compose tables
    "VK_ICD_FILENAMES", // Vulkan drivers and layers to load
    "VK_DRIVER_FILES",
    "VK_LAYER_PATH",
    "DBUS_SYSTEM_BUS_ADDRESS", // root's system bus is the system's own
    "DBUS_STARTER_",           // DBUS_STARTER_ADDRESS, DBUS_STARTER_BUS_TYPE
};
// Values under a removed prefix that select among the system's own modules or
// scale the display, and that the user's session needs to work as usual.
constexpr std::string_view kKeptNames[] = {
    "GTK_IM_MODULE", // an input method by name, from the system's module list
    "GDK_BACKEND",   // x11 or wayland, for the display the session has
    "GDK_SCALE",
    "GDK_DPI_SCALE",
};

constexpr const char* kSystemDataDirs = "/usr/local/share:/usr/share";
constexpr const char* kSystemConfigDirs = "/etc/xdg";

std::mutex g_lock;
bool g_prepared = false;
// The values PrepareForRoot replaced or removed (nullopt: it was not set).
std::map<std::string, std::optional<std::string>>* g_original = nullptr;
// The environment installed: its table and one block with all its entries. Kept
// here as well, since setenv may later put another table or entry in their place
// while readers still hold these.
char** g_installedTable = nullptr;
char* g_installedEntries = nullptr;

bool IsRemoved(std::string_view name) {
    for (std::string_view kept : kKeptNames) {
        if (name == kept) {
            return false;
        }
    }
    for (std::string_view removed : kRemoved) {
        if (removed.back() == '_' ? name.substr(0, removed.size()) == removed : name == removed) {
            return true;
        }
    }
    return false;
}

// A bus address of a single local socket: "unix:path=..." or "unix:abstract=...",
// with at most a guid besides. Any other transport (unixexec runs a program,
// tcp reaches the network), a second address or another key is refused.
bool IsLocalSocketAddress(std::string_view address) {
    std::string_view rest;
    for (std::string_view prefix : {std::string_view("unix:path="), std::string_view("unix:abstract=")}) {
        if (address.substr(0, prefix.size()) == prefix) {
            rest = address.substr(prefix.size());
        }
    }
    const std::size_t comma = rest.find(',');
    const std::string_view socket = rest.substr(0, comma);
    if (socket.empty() || socket.find_first_of(";=") != std::string_view::npos) {
        return false;
    }
    if (comma == std::string_view::npos) {
        return true;
    }
    const std::string_view guid = rest.substr(comma + 1);
    constexpr std::string_view kGuidKey = "guid=";
    if (guid.substr(0, kGuidKey.size()) != kGuidKey || guid.size() != kGuidKey.size() + 32) {
        return false;
    }
    return guid.substr(kGuidKey.size()).find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

// Root's home from the user database; in a sandbox, its place under the sandbox
// root, as every system location.
std::string RootHome() {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    std::string home = "/root";
    if (::getpwuid_r(0, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        home = found->pw_dir;
    }
    while (home.size() > 1 && home.back() == '/') {
        home.pop_back();
    }
    return CPlatformPaths::SystemPath(home);
}

// Installs entries as the process environment. The previous table and its strings
// are left as they are: another thread may be reading them in getenv right now.
void InstallEnvironment(const std::map<std::string, std::string>& entries) {
    std::string block;
    std::vector<std::size_t> offsets;
    for (const auto& [name, value] : entries) {
        offsets.push_back(block.size());
        block += name + "=" + value;
        block += '\0';
    }
    char* text = new char[block.size() + 1];
    std::memcpy(text, block.data(), block.size() + 1);
    char** table = new char*[offsets.size() + 1];
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        table[i] = text + offsets[i];
    }
    table[offsets.size()] = nullptr;
    g_installedEntries = text;
    g_installedTable = table;
    environ = table;
}

// Root's private copy of the display cookie, while it exists.
std::string& CookieCopyPath() {
    static std::string path;
    return path;
}

} // namespace

void CToolkitEnvironment::PrepareForRoot() {
    const std::lock_guard<std::mutex> hold(g_lock);
    if (g_prepared || ::geteuid() != 0) {
        return;
    }
    g_prepared = true;
    std::map<std::string, std::string> current;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        const std::string_view entry = *e;
        const std::size_t eq = entry.find('=');
        if (eq != std::string_view::npos && eq > 0) {
            // The first assignment of a name is the one getenv returns.
            current.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
        }
    }
    auto* original = new std::map<std::string, std::optional<std::string>>();
    std::map<std::string, std::string> next;
    std::vector<std::string> removed;
    for (const auto& [name, value] : current) {
        if (IsRemoved(name)) {
            (*original)[name] = value;
            removed.push_back(name);
        } else {
            next[name] = value;
        }
    }
    const auto replace = [&](const std::string& name, const std::string& value) {
        const auto was = current.find(name);
        if (original->count(name) == 0) {
            (*original)[name] = was == current.end() ? std::nullopt : std::optional<std::string>(was->second);
        }
        next[name] = value;
    };
    const std::string home = RootHome();
    const DesktopUser desktopUser = GetDesktopUser();
    // Without XAUTHORITY, Xlib finds the display's cookie in $HOME/.Xauthority:
    // the home this process was started with holds the desktop user's cookie.
    std::string cookie = next.count("XAUTHORITY") != 0 ? next["XAUTHORITY"] : std::string();
    if (next.count("XAUTHORITY") == 0) {
        const auto startHome = current.find("HOME");
        if (startHome != current.end() && !startHome->second.empty() && startHome->second.front() == '/' &&
            startHome->second != home) {
            cookie = startHome->second + "/.Xauthority";
        }
    }
    // Xlib would open that file as root: a FIFO hangs it, a link leads anywhere.
    // It reads a private copy instead, or no file at all.
    if (std::string copy; !cookie.empty() && CDisplayCookie::CopyForRoot(cookie, desktopUser.uid, copy)) {
        replace("XAUTHORITY", copy);
        CookieCopyPath() = copy;
    } else if (next.erase("XAUTHORITY") > 0) {
        (*original)["XAUTHORITY"] = current.at("XAUTHORITY");
        removed.emplace_back("XAUTHORITY");
    }
    // libdbus runs the program a "unixexec:" address names, as root: the session
    // bus is the desktop user's own socket in their runtime folder, or none.
    if (const std::string bus = DesktopUserSessionBus(desktopUser); !bus.empty()) {
        replace("DBUS_SESSION_BUS_ADDRESS", bus);
    } else if (next.erase("DBUS_SESSION_BUS_ADDRESS") > 0) {
        (*original)["DBUS_SESSION_BUS_ADDRESS"] = current.at("DBUS_SESSION_BUS_ADDRESS");
        removed.emplace_back("DBUS_SESSION_BUS_ADDRESS");
    }
    // The accessibility bridge connects to AT_SPI_BUS_ADDRESS when it is set;
    // without it, it asks the display's root window and then the session bus,
    // both answered by any program of the desktop user. So a single local socket
    // address is kept, and without one the bridge stays off.
    if (const auto spi = next.find("AT_SPI_BUS_ADDRESS"); spi != next.end() && !IsLocalSocketAddress(spi->second)) {
        (*original)["AT_SPI_BUS_ADDRESS"] = spi->second;
        removed.emplace_back("AT_SPI_BUS_ADDRESS");
        next.erase(spi);
    }
    if (next.count("AT_SPI_BUS_ADDRESS") == 0) {
        replace("NO_AT_BRIDGE", "1");
    }
    replace("HOME", home);
    replace("XDG_CONFIG_HOME", home + "/.config");
    replace("XDG_DATA_HOME", home + "/.local/share");
    replace("XDG_CACHE_HOME", home + "/.cache");
    replace("XDG_STATE_HOME", home + "/.local/state");
    replace("XDG_DATA_DIRS", kSystemDataDirs);
    replace("XDG_CONFIG_DIRS", kSystemConfigDirs);
    // Settings live in memory: dconf would write root-owned files into the user's runtime and config folders.
    replace("GSETTINGS_BACKEND", "memory");
    g_original = original;
    InstallEnvironment(next);
    std::string names;
    for (const std::string& name : removed) {
        names += (names.empty() ? "" : " ") + name;
    }
    PlatformLog(3, "[INFO] platform, toolkit environment of root: home=[%s] removed=[%s]", home.c_str(), names.c_str());
}

void CToolkitEnvironment::RemoveDisplayCookieCopy() {
    std::string& path = CookieCopyPath();
    if (!path.empty() && ::unlink(path.c_str()) != 0) {
        PlatformLog(2, "[WARN] display cookie copy=[%s] not removed, errno=%d.", path.c_str(), errno);
    }
    path.clear();
}

bool CToolkitEnvironment::Original(const char* name, std::string& value) {
    const std::lock_guard<std::mutex> hold(g_lock);
    if (g_original != nullptr) {
        const auto found = g_original->find(name);
        if (found != g_original->end()) {
            if (!found->second) {
                return false;
            }
            value = *found->second;
            return true;
        }
    }
    const char* text = std::getenv(name);
    if (text == nullptr) {
        return false;
    }
    value = text;
    return true;
}
