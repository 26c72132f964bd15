// XDG folders of the desktop user and file hand-over with lchown.
#include "platform/user_folders.h"

#include <cstdio>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

#include "platform/desktop_user.h"
#include "platform/platform_paths.h"

namespace {

std::string WithSlash(std::string path) {
    if (path.empty() || path.back() != '/') {
        path.push_back('/');
    }
    return path;
}

// A variable of the current environment that belongs to the desktop user only
// when that user is the one running; elevated runs and sandboxes ignore it.
std::string OwnXdgVariable(const DesktopUser& user, const char* name) {
    if (!CPlatformPaths::SandboxRoot().empty() || user.uid != ::geteuid()) {
        return {};
    }
    const char* value = std::getenv(name);
    return value != nullptr && value[0] == '/' ? std::string(value) : std::string();
}

// XDG_DESKTOP_DIR="$HOME/Desktop" or an absolute path in quotes.
std::string DesktopFromUserDirs(const std::string& file, const std::string& home) {
    FILE* in = std::fopen(file.c_str(), "r");
    if (in == nullptr) {
        return {};
    }
    std::string found;
    char line[4096];
    const std::string key = "XDG_DESKTOP_DIR=\"";
    while (std::fgets(line, sizeof(line), in) != nullptr) {
        std::string text = line;
        const std::size_t start = text.find_first_not_of(" \t");
        if (start == std::string::npos || text.compare(start, key.size(), key) != 0) {
            continue;
        }
        const std::size_t open = start + key.size();
        const std::size_t close = text.find('"', open);
        if (close == std::string::npos) {
            continue;
        }
        std::string value = text.substr(open, close - open);
        if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/')) {
            value = home + value.substr(5);
        }
        if (!value.empty() && value[0] == '/') {
            found = value; // the last assignment wins, as in the shell
        }
    }
    std::fclose(in);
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
    std::string config = OwnXdgVariable(user, "XDG_CONFIG_HOME");
    if (config.empty()) {
        config = user.home + "/.config";
    }
    const std::string desktop = DesktopFromUserDirs(WithSlash(config) + "user-dirs.dirs", user.home);
    return WithSlash(desktop.empty() ? user.home + "/Desktop" : desktop);
}

bool HandFileToDesktopUser(const std::string& path) {
    const DesktopUser user = GetDesktopUser();
    if (::geteuid() != 0 || user.uid == 0) {
        return true;
    }
    gid_t group = static_cast<gid_t>(-1);
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(user.uid, &entry, buffer, sizeof(buffer), &found) == 0 && found != nullptr) {
        group = found->pw_gid;
    }
    return ::lchown(path.c_str(), user.uid, group) == 0;
}
