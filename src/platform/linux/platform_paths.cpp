// Sandbox-aware system locations and private folders.
#include "platform/platform_paths.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_system.h"
#include "platform/platform_log.h"
#include "platform/test_seams.h"

namespace {

// Removes every trailing "/" but keeps a lone "/", so the root never becomes empty: "/a//" gives
// "/a" and "/" stays "/".
std::string TrimTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// An unset variable and one set to an empty value both give an empty string, and callers treat the
// two alike.
std::string EnvOrEmpty(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

} // namespace

std::string CPlatformPaths::SandboxRoot() {
    // An unset or empty ZEL_ROOT means no sandbox. Otherwise trailing slashes are cut, so "/sb/"
    // becomes "/sb" and SystemPath can append an absolute path without doubling the separator.
    const std::string root = TestSeamVariable("ZEL_ROOT");
    return root.empty() ? root : TrimTrailingSlashes(root);
}

std::string CPlatformPaths::SystemPath(const std::string& absolutePath) {
    const std::string root = SandboxRoot();
    if (root.empty()) {
        return absolutePath;
    }
    // With root "/sb", both "/tmp" and "tmp" give "/sb/tmp". Without a sandbox the path is
    // returned unchanged, even if it is relative.
    if (!absolutePath.empty() && absolutePath.front() == '/') {
        return root + absolutePath;
    }
    return root + "/" + absolutePath;
}

bool CPlatformPaths::EnsurePrivateFolder(const std::string& folder) {
    if (folder.empty()) {
        return false;
    }
    const std::string path = TrimTrailingSlashes(folder);
    // Missing parents get ordinary modes; only the last level is private.
    const std::string parent = path.substr(0, path.rfind('/') + 1);
    if (!MakeFolders(parent, 0755)) {
        PlatformLog(2, "[WARN] platform, cannot create folder=[%s] errno=[%d]", parent.c_str(), errno);
        return false;
    }
    // EEXIST is accepted because the folder may already exist. The lstat check below then decides
    // whether that existing entry is acceptable.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        PlatformLog(2, "[WARN] platform, cannot create folder=[%s] errno=[%d]", path.c_str(), errno);
        return false;
    }
    struct stat st {};
    // lstat does not follow a link, so a symlink at the last level fails S_ISDIR. A folder owned
    // by another user is refused too.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        PlatformLog(1, "[ERROR] platform, folder=[%s] is not a private folder of this user", path.c_str());
        return false;
    }
    // chmod runs only when the permission bits differ from 0700. An existing folder that passed
    // the owner check is tightened to 0700.
    if ((st.st_mode & 07777) != 0700 && ::chmod(path.c_str(), 0700) != 0) {
        return false;
    }
    return true;
}

std::string CPlatformPaths::TempFolder() {
    std::string base;
    // Inside a sandbox TMPDIR is ignored, and the sandbox's own /tmp is used.
    if (!SandboxRoot().empty()) {
        base = SystemPath("/tmp");
    } else {
        base = EnvOrEmpty("TMPDIR");
        // A relative TMPDIR falls back to /tmp.
        if (base.empty() || base.front() != '/') {
            base = "/tmp";
        }
    }
    // With euid 1000 and base "/tmp" this gives "/tmp/zel-1000/". The returned path keeps its
    // trailing "/".
    const std::string folder = WithSlash(base) + "zel-" + std::to_string(::geteuid()) + "/";
    return EnsurePrivateFolder(folder) ? folder : std::string();
}

std::string CPlatformPaths::RuntimeFolder() {
    std::string folder;
    if (!SandboxRoot().empty()) {
        folder = SystemPath("/run/zel/");
    } else if (::geteuid() == 0) {
        folder = "/run/zel/";
    } else {
        const std::string xdg = EnvOrEmpty("XDG_RUNTIME_DIR");
        if (!xdg.empty() && xdg.front() == '/') {
            folder = WithSlash(xdg) + "zel/";
        } else {
            const std::string temp = TempFolder();
            // An empty result means TempFolder could not create or verify its folder, so there is
            // no parent to build on.
            if (temp.empty()) {
                return {};
            }
            folder = temp + "run/";
        }
    }
    return EnsurePrivateFolder(folder) ? folder : std::string();
}
