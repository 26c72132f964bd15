// The toolkit's start as root in a fresh process with the desktop user's hostile
// environment: nothing the user names is loaded or read, the session variables
// stay, and the user's folders are what they were.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "tests/support/sandbox.h"
#include "tests/support/user_process.h"

namespace {

constexpr int kProbeTimeoutMs = 60000;

struct ProbeReport {
    int exitCode = -1;
    std::map<std::string, std::string> values;      // "key=value" lines
    std::map<std::string, std::string> environment; // "env NAME=value" lines
    std::set<std::string> unset;                    // "env NAME" lines
};

ProbeReport RunProbe(const CSandbox& sandbox, const std::string& mode, const std::map<std::string, std::string>& env,
                     const std::vector<std::string>& variables) {
    ProbeReport result;
    const std::string reportPath = sandbox.Path("report.txt");
    std::vector<std::string> argv = {ZEL_TOOLKIT_PROBE_PATH, mode, reportPath};
    argv.insert(argv.end(), variables.begin(), variables.end());
    result.exitCode = RunAsUser(argv, env, -1, sandbox.Path("probe.stderr"), kProbeTimeoutMs);
    std::istringstream lines(ReadFileText(reportPath));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("env ", 0) == 0) {
            const std::string entry = line.substr(4);
            const std::size_t eq = entry.find('=');
            if (eq == std::string::npos) {
                result.unset.insert(entry);
            } else {
                result.environment[entry.substr(0, eq)] = entry.substr(eq + 1);
            }
        } else if (const std::size_t eq = line.find('='); eq != std::string::npos) {
            result.values[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    return result;
}

// Records every file and folder opened inside the watched folders.
class COpenWatch {
public:
    COpenWatch() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
    ~COpenWatch() { ::close(fd_); }
    COpenWatch(const COpenWatch&) = delete;
    COpenWatch& operator=(const COpenWatch&) = delete;

    bool Watch(const std::string& folder) {
        const int wd = ::inotify_add_watch(fd_, folder.c_str(), IN_OPEN);
        if (wd < 0) {
            return false;
        }
        folders_[wd] = folder;
        return true;
    }

    std::vector<std::string> Opened() {
        std::vector<std::string> opened;
        alignas(inotify_event) char buffer[64 * (sizeof(inotify_event) + NAME_MAX + 1)];
        while (true) {
            const ssize_t n = ::read(fd_, buffer, sizeof(buffer));
            if (n <= 0) {
                return opened;
            }
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                opened.push_back(folders_[event->wd] + (event->len > 0 ? "/" + std::string(event->name) : ""));
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int fd_;
    std::map<int, std::string> folders_;
};

std::string Joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) {
        text += item + "\n";
    }
    return text;
}

// Root started from the user's session (sudo -E or a root process that kept the
// user's variables): modules, loaders, font and GTK configuration all named by
// the user, in a home the user writes. None of it may be opened, and the
// variables that name them are gone once the toolkit runs.
TEST(ToolkitEnvironment, RootStartOpensNothingTheUserNames) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the environment is prepared only for root";
    }
    CSandbox sandbox;
    const std::string home = sandbox.Path("user");
    const std::string css = "* { background-image: url('file://" + home + "/stolen.png'); }\n";
    struct File {
        const char* path;
        std::string text;
    };
    const File files[] = {
        {"modules/libhostile.so", "not a module"},
        {"gtk/3.0.0/immodules.cache", "\"" + home + "/modules/libhostile.so\"\n"},
        {"gio-modules/libgiohostile.so", "not a module"},
        {"loaders.cache", "\"" + home + "/modules/libhostile.so\"\n\"hostile\" 5 \"gdk-pixbuf\" \"x\" \"LGPL\"\n"},
        {"fonts.conf", "<?xml version=\"1.0\"?><fontconfig><dir>" + home + "/fonts</dir></fontconfig>\n"},
        {"fonts/placeholder.ttf", "not a font"},
        {".config/gtk-3.0/gtk.css", css},
        {".config/gtk-3.0/settings.ini", "[Settings]\ngtk-modules=" + home + "/modules/libhostile.so\n"},
        {".config/fontconfig/fonts.conf", "<fontconfig/>\n"},
        {".local/share/fonts/placeholder.ttf", "not a font"},
        {".local/share/icons/Hostile/index.theme", "[Icon Theme]\nName=Hostile\n"},
        {".local/share/themes/Hostile/gtk-3.0/gtk.css", css},
        {".cache/placeholder", ""},
        {"share/themes/Hostile/gtk-3.0/gtk.css", css},
        {"etc/gtk-3.0/settings.ini", "[Settings]\ngtk-theme-name=Hostile\n"},
        {"overlay/placeholder", ""},
        {"lib/placeholder", ""},
    };
    std::set<std::string> folders = {home};
    for (const File& file : files) {
        WriteFileText(home + "/" + file.path, file.text);
        for (std::string folder = home + "/" + file.path; folder.size() > home.size();) {
            folder = folder.substr(0, folder.rfind('/'));
            folders.insert(folder);
        }
    }
    const std::map<std::string, std::string> hostile = {
        {"HOME", home},
        {"XDG_CONFIG_HOME", home + "/.config"},
        {"XDG_DATA_HOME", home + "/.local/share"},
        {"XDG_CACHE_HOME", home + "/.cache"},
        {"XDG_STATE_HOME", home + "/.local/state"},
        {"XDG_DATA_DIRS", home + "/share"},
        {"XDG_CONFIG_DIRS", home + "/etc"},
        {"GTK_MODULES", home + "/modules/libhostile.so"},
        {"GTK3_MODULES", home + "/modules/libhostile.so"},
        {"GTK_PATH", home + "/gtk"},
        {"GTK_EXE_PREFIX", home},
        {"GTK_DATA_PREFIX", home},
        {"GTK_IM_MODULE_FILE", home + "/gtk/3.0.0/immodules.cache"},
        {"GTK_THEME", "Hostile"},
        {"GTK_DEBUG", "modules"},
        {"GDK_DEBUG", "events"},
        {"GDK_PIXBUF_MODULE_FILE", home + "/loaders.cache"},
        {"GDK_PIXBUF_MODULEDIR", home + "/modules"},
        {"GIO_EXTRA_MODULES", home + "/gio-modules"},
        {"GIO_MODULE_DIR", home + "/gio-modules"},
        {"GIO_USE_VFS", "hostile"},
        {"GSETTINGS_BACKEND", "dconf"},
        {"GSETTINGS_SCHEMA_DIR", home + "/share"},
        {"G_DEBUG", "gc-friendly"},
        {"G_MESSAGES_DEBUG", "all"},
        {"G_RESOURCE_OVERLAYS", "/org/gtk/libgtk=" + home + "/overlay"},
        {"GOBJECT_DEBUG", "objects"},
        {"FONTCONFIG_FILE", home + "/fonts.conf"},
        {"FONTCONFIG_PATH", home},
        {"FONTCONFIG_SYSROOT", home},
        {"XCURSOR_PATH", home + "/share"},
        {"LD_LIBRARY_PATH", home + "/lib"},
        {"SUDO_UID", "65534"},
        // Names among the system's own modules and the display's scale stay.
        {"GTK_IM_MODULE", "gtk-im-context-simple"},
        {"GDK_SCALE", "1"},
    };
    std::map<std::string, std::string> env = hostile;
    env["PKEXEC_UID"] = ""; // removed: the desktop user is the one SUDO_UID names
    COpenWatch watch;
    for (const std::string& folder : folders) {
        ASSERT_TRUE(watch.Watch(folder)) << folder << " errno=" << errno;
    }
    std::vector<std::string> variables;
    for (const auto& [name, value] : hostile) {
        variables.push_back(name);
    }
    const std::vector<std::string> session = {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "XDG_RUNTIME_DIR",
                                              "DBUS_SESSION_BUS_ADDRESS"};
    variables.insert(variables.end(), session.begin(), session.end());
    const ProbeReport report = RunProbe(sandbox, "ui", env, variables);
    ASSERT_EQ(report.exitCode, 0) << ReadFileText(sandbox.Path("probe.stderr"));
    if (report.values.at("ui") != "1") {
        GTEST_SKIP() << "no display: runs under xvfb-run";
    }
    EXPECT_EQ(Joined(watch.Opened()), "") << "opened by root in the user's home";

    const std::string rootHome = sandbox.Path("root");
    const std::map<std::string, std::string> replaced = {
        {"HOME", rootHome},
        {"XDG_CONFIG_HOME", rootHome + "/.config"},
        {"XDG_DATA_HOME", rootHome + "/.local/share"},
        {"XDG_CACHE_HOME", rootHome + "/.cache"},
        {"XDG_STATE_HOME", rootHome + "/.local/state"},
        {"XDG_DATA_DIRS", "/usr/local/share:/usr/share"},
        {"XDG_CONFIG_DIRS", "/etc/xdg"},
        {"GSETTINGS_BACKEND", "memory"},
        {"SUDO_UID", "65534"},
        {"GTK_IM_MODULE", "gtk-im-context-simple"},
        {"GDK_SCALE", "1"},
    };
    for (const auto& [name, value] : hostile) {
        const auto expected = replaced.find(name);
        if (expected != replaced.end()) {
            EXPECT_EQ(report.environment.count(name) ? report.environment.at(name) : "(unset)", expected->second)
                << name;
        } else {
            EXPECT_EQ(report.unset.count(name), 1U) << name << " still set";
        }
    }
    // The display and the runtime folder stay as they were; the display's cookie
    // is read from root's copy (the user's home has none here).
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"}) {
        const char* value = std::getenv(name);
        EXPECT_EQ(report.environment.count(name) ? report.environment.at(name) : "(unset)",
                  value != nullptr ? std::string(value) : std::string("(unset)"))
            << name;
    }
    if (std::getenv("XAUTHORITY") != nullptr) {
        EXPECT_EQ(report.environment.at("XAUTHORITY").rfind(sandbox.Path("run/zel/xauthority-"), 0), 0U)
            << report.environment.at("XAUTHORITY");
    } else {
        EXPECT_EQ(report.unset.count("XAUTHORITY"), 1U);
    }
    EXPECT_EQ(report.values.at("data_home_after"), report.values.at("data_home_before"));
}

// A root session's own XDG folders are the desktop user's folders: replacing them
// for the toolkit must not move what the platform reports for that user, and a
// cookie path derived for Xlib is not handed to the user's programs.
TEST(ToolkitEnvironment, RootSessionFoldersStayTheUsersAfterThePreparation) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the environment is prepared only for root";
    }
    CSandbox sandbox(false);
    const std::string home = sandbox.Path("session-home");
    const std::string runtime = sandbox.Path("runtime"); // root's: root is the desktop user
    WriteFileText(runtime + "/placeholder", "");
    const std::map<std::string, std::string> env = {
        {"ZEL_ROOT", ""}, // the variables count only outside a sandbox
        {"SUDO_UID", ""},
        {"PKEXEC_UID", ""},
        {"HOME", home},
        {"XDG_DATA_HOME", home + "/data"},
        {"XDG_CONFIG_HOME", home + "/config"},
        {"XDG_RUNTIME_DIR", runtime},
        {"XAUTHORITY", ""},
    };
    const ProbeReport own =
        RunProbe(sandbox, "prepare", env, {"HOME", "XDG_DATA_HOME", "XAUTHORITY", "XDG_RUNTIME_DIR"});
    ASSERT_EQ(own.exitCode, 0) << ReadFileText(sandbox.Path("probe.stderr"));
    EXPECT_EQ(own.values.at("data_home_before"), home + "/data/");
    EXPECT_EQ(own.values.at("data_home_after"), home + "/data/");
    // The process itself now uses root's places and the session's runtime folder;
    // the session's home has no cookie to copy.
    EXPECT_NE(own.environment.at("HOME"), home);
    EXPECT_NE(own.environment.at("XDG_DATA_HOME"), home + "/data");
    EXPECT_EQ(own.environment.at("XDG_RUNTIME_DIR"), runtime);
    EXPECT_EQ(own.unset.count("XAUTHORITY"), 1U);
    EXPECT_EQ(own.values.at("launch_xauthority"), "-");
}

// Another user's process keeps its own environment: its settings are its own.
TEST(ToolkitEnvironment, NonRootEnvironmentIsLeftAlone) {
    CSandbox sandbox(false);
    ASSERT_EQ(::chmod(sandbox.Root().c_str(), 0777), 0);
    const std::map<std::string, std::string> env = {
        {"HOME", sandbox.Path("home")},
        {"GTK_MODULES", sandbox.Path("home/libmodule.so")},
        {"XDG_CONFIG_HOME", sandbox.Path("home/.config")},
        {"FONTCONFIG_FILE", sandbox.Path("home/fonts.conf")},
    };
    std::vector<std::string> argv = {ZEL_TOOLKIT_PROBE_PATH, "prepare", sandbox.Path("report.txt")};
    for (const auto& [name, value] : env) {
        argv.push_back(name);
    }
    const int uid = ::geteuid() == 0 ? 65534 : -1;
    ASSERT_EQ(RunAsUser(argv, env, uid, sandbox.Path("probe.stderr"), kProbeTimeoutMs), 0)
        << ReadFileText(sandbox.Path("probe.stderr"));
    const std::string report = ReadFileText(sandbox.Path("report.txt"));
    for (const auto& [name, value] : env) {
        EXPECT_NE(report.find("env " + name + "=" + value + "\n"), std::string::npos) << name << "\n" << report;
    }
}

} // namespace

namespace {

// Bus addresses that run a program: libdbus starts what "unixexec:" names, as
// root, when the toolkit's accessibility bridge or anything else connects. They
// are gone before the toolkit starts; with no safe accessibility address the
// bridge is off.
TEST(ToolkitEnvironment, BusAddressesThatRunProgramsAreRemoved) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the environment is prepared only for root";
    }
    CSandbox sandbox;
    const std::string marker = sandbox.Path("ran.txt");
    const std::string exec = std::string("unixexec:path=") + ZEL_MARKER_PROGRAM_PATH + ",argv0=marker,argv1=" + marker;
    const std::map<std::string, std::string> env = {
        {"SUDO_UID", "65534"}, // a user without a runtime folder or session bus
        {"XDG_RUNTIME_DIR", ""},        {"DBUS_SESSION_BUS_ADDRESS", exec},
        {"AT_SPI_BUS_ADDRESS", exec},   {"DBUS_SYSTEM_BUS_ADDRESS", exec},
        {"DBUS_STARTER_ADDRESS", exec}, {"NO_AT_BRIDGE", ""},
    };
    const ProbeReport report = RunProbe(sandbox, "ui", env,
                                        {"DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "DBUS_SYSTEM_BUS_ADDRESS",
                                         "DBUS_STARTER_ADDRESS", "NO_AT_BRIDGE"});
    ASSERT_EQ(report.exitCode, 0) << ReadFileText(sandbox.Path("probe.stderr"));
    struct stat st {};
    EXPECT_NE(::stat(marker.c_str(), &st), 0) << "a bus address ran a program as root";
    for (const char* name :
         {"DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "DBUS_SYSTEM_BUS_ADDRESS", "DBUS_STARTER_ADDRESS"}) {
        EXPECT_EQ(report.unset.count(name), 1U) << name << " still set";
    }
    EXPECT_EQ(report.environment.count("NO_AT_BRIDGE") ? report.environment.at("NO_AT_BRIDGE") : "(unset)", "1");
}

// A sane session keeps its buses: the session bus is the desktop user's own
// socket, and a single local accessibility address stays for screen readers.
// Anything else in the accessibility address is refused and the bridge is off.
TEST(ToolkitEnvironment, SessionBusIsTheUsersSocketAndOnlyLocalAccessibilityAddressesStay) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the environment is prepared only for root";
    }
    CSandbox sandbox;
    const std::string runtime = sandbox.Path("runtime");
    WriteFileText(runtime + "/placeholder", "");
    const std::string bus = runtime + "/bus";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(bus.size(), sizeof(address.sun_path));
    std::memcpy(address.sun_path, bus.c_str(), bus.size() + 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0) << errno;
    ASSERT_EQ(::chown(runtime.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::lchown(bus.c_str(), 65534, 65534), 0);
    const std::string guid = "0123456789abcdef0123456789ABCDEF";
    struct Case {
        std::string spi;
        bool kept;
    };
    const Case cases[] = {
        {"unix:path=/run/user/65534/at-spi/bus", true},
        {"unix:abstract=/tmp/dbus-abcdef,guid=" + guid, true},
        {"unix:path=/tmp/a;unixexec:path=/bin/true", false},
        {"unix:path=/tmp/a,guid=" + guid + ",x=1", false},
        {"unix:path=/tmp/a,noguid=1", false},
        {"unix:path=", false},
        {"tcp:host=127.0.0.1,port=1", false},
        {"unixexec:path=/bin/true", false},
        {"", false},
    };
    for (const Case& c : cases) {
        const std::map<std::string, std::string> env = {
            {"SUDO_UID", "65534"},
            {"XDG_RUNTIME_DIR", runtime},
            {"DBUS_SESSION_BUS_ADDRESS", "unixexec:path=/bin/true"},
            {"AT_SPI_BUS_ADDRESS", c.spi},
            {"NO_AT_BRIDGE", ""},
        };
        const ProbeReport report =
            RunProbe(sandbox, "prepare", env, {"DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "NO_AT_BRIDGE"});
        ASSERT_EQ(report.exitCode, 0) << ReadFileText(sandbox.Path("probe.stderr"));
        const auto value = [&](const char* name) {
            return report.environment.count(name) ? report.environment.at(name) : std::string("(unset)");
        };
        EXPECT_EQ(value("DBUS_SESSION_BUS_ADDRESS"), "unix:path=" + bus) << c.spi;
        EXPECT_EQ(value("AT_SPI_BUS_ADDRESS"), c.kept ? c.spi : "(unset)") << c.spi;
        EXPECT_EQ(value("NO_AT_BRIDGE"), c.kept ? "(unset)" : "1") << c.spi;
    }
    // The socket owned by someone else is not the user's bus.
    ASSERT_EQ(::lchown(bus.c_str(), 0, 0), 0);
    const ProbeReport foreign = RunProbe(
        sandbox, "prepare",
        {{"SUDO_UID", "65534"}, {"XDG_RUNTIME_DIR", runtime}, {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + bus}},
        {"DBUS_SESSION_BUS_ADDRESS"});
    ASSERT_EQ(foreign.exitCode, 0);
    EXPECT_EQ(foreign.unset.count("DBUS_SESSION_BUS_ADDRESS"), 1U);
    ::close(listener);
}

} // namespace

namespace {

// The display's cookie is read by Xlib as root: only a regular file of the
// desktop user (or root) is used, through a private copy in root's runtime
// folder. A FIFO must not hang the start, a link is not followed, and a file of
// another user or an oversized one is not used.
TEST(ToolkitEnvironment, DisplayCookieIsUsedOnlyThroughRootsPrivateCopy) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the environment is prepared only for root";
    }
    CSandbox sandbox;
    const std::string user = sandbox.Path("user");
    std::string cookie = "cookie\0bytes\xff";
    cookie.resize(200, 'x');
    WriteFileText(user + "/cookie", cookie);
    WriteFileText(user + "/.Xauthority", cookie);
    WriteFileText(user + "/other", cookie);
    WriteFileText(user + "/large", std::string(64 * 1024 + 1, 'x'));
    WriteFileText(user + "/limit", std::string(64 * 1024, 'y'));
    for (const char* name : {"cookie", ".Xauthority", "large", "limit"}) {
        ASSERT_EQ(::chown((user + "/" + name).c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(::chown((user + "/other").c_str(), 65533, 65533), 0);
    ASSERT_EQ(::symlink((user + "/cookie").c_str(), (user + "/link").c_str()), 0);
    ASSERT_EQ(::mkfifo((user + "/fifo").c_str(), 0666), 0);
    struct Case {
        const char* name;
        std::string xauthority; // empty: unset, the cookie of the start HOME is used
        const char* mode;
        std::string copied; // expected bytes of the copy; empty: not used
    };
    const Case cases[] = {
        {"regular file", user + "/cookie", "prepare", cookie},
        {"start home's file", "", "prepare", cookie},
        {"largest allowed", user + "/limit", "prepare", std::string(64 * 1024, 'y')},
        {"fifo", user + "/fifo", "ui", ""},
        {"symbolic link", user + "/link", "prepare", ""},
        {"another user's file", user + "/other", "prepare", ""},
        {"too large", user + "/large", "prepare", ""},
        {"missing", user + "/missing", "prepare", ""},
        {"relative", "cookie", "prepare", ""},
    };
    for (const Case& c : cases) {
        const std::map<std::string, std::string> env = {
            {"SUDO_UID", "65534"}, {"HOME", user}, {"XAUTHORITY", c.xauthority}};
        const ProbeReport report = RunProbe(sandbox, c.mode, env, {"XAUTHORITY"});
        ASSERT_EQ(report.exitCode, 0) << c.name << ": " << ReadFileText(sandbox.Path("probe.stderr"));
        if (c.copied.empty()) {
            EXPECT_EQ(report.unset.count("XAUTHORITY"), 1U) << c.name;
            continue;
        }
        ASSERT_EQ(report.environment.count("XAUTHORITY"), 1U) << c.name;
        const std::string copy = report.environment.at("XAUTHORITY");
        EXPECT_EQ(copy.rfind(sandbox.Path("run/zel/xauthority-"), 0), 0U) << c.name << ": " << copy;
        struct stat st {};
        ASSERT_EQ(::lstat(copy.c_str(), &st), 0) << c.name;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << c.name;
        EXPECT_EQ(st.st_mode & 07777, 0600U) << c.name;
        EXPECT_EQ(st.st_uid, 0U) << c.name;
        EXPECT_EQ(ReadFileText(copy), c.copied) << c.name;
        // The user's own programs still get the user's value.
        EXPECT_EQ(report.values.at("launch_xauthority"), c.xauthority.empty() ? "-" : c.xauthority) << c.name;
    }

    // Once the toolkit has opened the display (or failed to), the copy is gone:
    // no cookie outlives the run in root's runtime folder.
    const ProbeReport started = RunProbe(
        sandbox, "ui", {{"SUDO_UID", "65534"}, {"HOME", user}, {"XAUTHORITY", user + "/cookie"}}, {"XAUTHORITY"});
    ASSERT_EQ(started.exitCode, 0) << ReadFileText(sandbox.Path("probe.stderr"));
    ASSERT_EQ(started.environment.count("XAUTHORITY"), 1U);
    const std::string startedCopy = started.environment.at("XAUTHORITY");
    EXPECT_EQ(startedCopy.rfind(sandbox.Path("run/zel/xauthority-"), 0), 0U) << startedCopy;
    struct stat gone {};
    EXPECT_NE(::lstat(startedCopy.c_str(), &gone), 0) << startedCopy;
}

} // namespace
