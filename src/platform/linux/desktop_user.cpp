// Desktop user from the elevation helpers' variables and the session folder.
#include "platform/desktop_user.h"

#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_system.h"
#include "platform/platform_paths.h"

namespace {

// Rejects a null or empty text, any text with characters after the number, and any value above
// 0x7FFFFFFF. In those cases uid is left unchanged.
bool ParseUid(const char* text, unsigned& uid) {
    if (text == nullptr || *text == '\0') {
        return false;
    }
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (*end != '\0' || value > 0x7FFFFFFFUL) {
        return false;
    }
    uid = static_cast<unsigned>(value);
    return true;
}

} // namespace

// The uid comes from the first source that applies: PKEXEC_UID, then SUDO_UID, then the owner of
// an absolute XDG_RUNTIME_DIR, and finally the effective uid. When the password lookup fails, gid
// equals uid and home stays empty.
DesktopUser GetDesktopUser() {
    DesktopUser user;
    user.uid = ::geteuid();
    unsigned uid = 0;
    struct stat st {};
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (ParseUid(std::getenv("PKEXEC_UID"), uid) || ParseUid(std::getenv("SUDO_UID"), uid)) {
        user.uid = uid;
    } else if (runtime != nullptr && *runtime == '/' && ::stat(runtime, &st) == 0) {
        user.uid = st.st_uid;
    }
    user.gid = user.uid;
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(user.uid, &entry, buffer, sizeof(buffer), &found) == 0 && found != nullptr) {
        user.gid = found->pw_gid;
        user.home = found->pw_dir;
    }
    // Under a sandbox root, home is replaced with that root's /home, which is created if it is
    // missing.
    if (!CPlatformPaths::SandboxRoot().empty()) {
        // A sandbox stands for a machine where the home exists.
        user.home = CPlatformPaths::SystemPath("/home");
        MakeFolders(user.home);
    }
    return user;
}
