// XDG folders of the desktop user, read from user-dirs.dirs without following links.
#include "platform/user_folders.h"

#include <sstream>
#include <unistd.h>

#include "platform/desktop_user.h"
#include "platform/file_system.h"
#include "platform/linux/toolkit_environment.h"
#include "platform/platform_log.h"
#include "platform/platform_paths.h"
#include "platform/user_home.h"

namespace {

constexpr std::size_t kUserDirsLimit = 64 * 1024;

// A variable of the current environment that belongs to the desktop user only
// when that user is the one running; elevated runs and sandboxes ignore it.
std::string OwnXdgVariable(const DesktopUser& user, const char* name) {
    if (!CPlatformPaths::SandboxRoot().empty() || user.uid != ::geteuid()) {
        return {};
    }
    // The value the process started with: the toolkit's start may have replaced it.
    std::string value;
    return CToolkitEnvironment::Original(name, value) && !value.empty() && value[0] == '/' ? value : std::string();
}

// XDG_DESKTOP_DIR="$HOME/Desktop" or an absolute path in quotes; the last one wins.
std::string DesktopFromUserDirs(const std::string& text, const std::string& home) {
    std::string found;
    std::istringstream lines(text);
    std::string line;
    const std::string key = "XDG_DESKTOP_DIR=\"";
    while (std::getline(lines, line)) {
        const std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, key.size(), key) != 0) {
            continue;
        }
        const std::size_t open = start + key.size();
        const std::size_t close = line.find('"', open);
        if (close == std::string::npos) {
            continue;
        }
        std::string value = line.substr(open, close - open);
        if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/')) {
            value = home + value.substr(5);
        }
        if (!value.empty() && value[0] == '/') {
            found = value;
        }
    }
    return found;
}

} // namespace

std::string GetDesktopUserDataHome() {
    const DesktopUser user = GetDesktopUser();
    if (user.home.empty()) {
        return {};
    }
    const std::string own = OwnXdgVariable(user, "XDG_DATA_HOME");
    return WithSlash(own.empty() ? user.home + "/.local/share" : own);
}

std::string GetDesktopUserDesktopFolder() {
    const DesktopUser user = GetDesktopUser();
    if (user.home.empty()) {
        return {};
    }
    const CUserHome home(user.home, user.uid, user.gid);
    std::string config = OwnXdgVariable(user, "XDG_CONFIG_HOME");
    if (config.empty() || !home.Contains(config)) {
        config = user.home + "/.config";
    }
    std::string text;
    std::string desktop;
    if (home.ReadFile(WithSlash(config) + "user-dirs.dirs", text, kUserDirsLimit)) {
        desktop = DesktopFromUserDirs(text, home.Path());
    }
    if (!desktop.empty() && !home.Contains(desktop)) {
        PlatformLog(2, "[WARN] platform, desktop folder=[%s] is outside the home, not used", desktop.c_str());
        desktop.clear();
    }
    return WithSlash(desktop.empty() ? home.Path() + "/Desktop" : desktop);
}
