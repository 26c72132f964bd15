// Refuses, as root, every module outside the system's own library folders.
#include "platform/linux/module_guard.h"

#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <gmodule.h>
#include <gtk/gtk.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform_log.h"

namespace {

// Folders whose libraries only the system's package manager installs.
constexpr std::string_view kSystemLibraryFolders[] = {"/usr/lib/", "/lib/", "/usr/lib64/"};

bool IsRootOnly(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool Refuse(const char* file, const char* why) {
    PlatformLog(1, "[ERROR] platform, module refused as root=[%s] reason=[%s]", file, why);
    return false;
}

template <typename Function> Function Next(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

} // namespace

bool CModuleGuard::IsTrustedModule(const char* path, std::string& realPath) {
    if (path == nullptr || path[0] != '/') {
        return Refuse(path == nullptr ? "" : path, "not an absolute path");
    }
    char resolved[PATH_MAX];
    if (::realpath(path, resolved) == nullptr) {
        return Refuse(path, "cannot be resolved");
    }
    realPath = resolved;
    bool inSystemFolder = false;
    for (std::string_view folder : kSystemLibraryFolders) {
        inSystemFolder = inSystemFolder || realPath.compare(0, folder.size(), folder) == 0;
    }
    if (!inSystemFolder) {
        return Refuse(path, "outside the system library folders");
    }
    struct stat st {};
    if (::lstat(realPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return Refuse(path, "not a regular file");
    }
    // The resolved path has no symbolic links left: each of its folders and the
    // file itself must be root's alone, or another user could swap what loads.
    for (std::size_t slash = 0; slash != std::string::npos; slash = realPath.find('/', slash + 1)) {
        const std::string part = slash == 0 ? std::string("/") : realPath.substr(0, slash);
        if (!IsRootOnly(part)) {
            return Refuse(path, "a folder on its path is not root's alone");
        }
    }
    if (!IsRootOnly(realPath)) {
        return Refuse(path, "not root's alone");
    }
    return true;
}

void CModuleGuard::PinToolkitSettings() {
    if (::geteuid() != 0) {
        return;
    }
    GtkSettings* settings = gtk_settings_get_default();
    if (settings == nullptr) {
        return;
    }
    // Set by the application, these outrank what the display publishes, now and later.
    g_object_set(settings, "gtk-theme-name", "Adwaita", "gtk-icon-theme-name", "Adwaita", "gtk-modules", nullptr,
                 nullptr);
}

// The definitions the libraries' calls bind to (the executable exports them; see
// the platform's CMakeLists). Another user's process loads what it likes.
extern "C" {

GModule* g_module_open(const gchar* file_name, GModuleFlags flags) {
    using Open = GModule* (*)(const gchar*, GModuleFlags);
    static const Open next = Next<Open>("g_module_open");
    if (next == nullptr) {
        return nullptr;
    }
    if (file_name == nullptr || ::geteuid() != 0) {
        return next(file_name, flags);
    }
    std::string realPath;
    return CModuleGuard::IsTrustedModule(file_name, realPath) ? next(realPath.c_str(), flags) : nullptr;
}

#if GLIB_CHECK_VERSION(2, 76, 0)
GModule* g_module_open_full(const gchar* file_name, GModuleFlags flags, GError** error) {
    using Open = GModule* (*)(const gchar*, GModuleFlags, GError**);
    static const Open next = Next<Open>("g_module_open_full");
    if (next == nullptr) {
        return nullptr;
    }
    if (file_name == nullptr || ::geteuid() != 0) {
        return next(file_name, flags, error);
    }
    std::string realPath;
    if (!CModuleGuard::IsTrustedModule(file_name, realPath)) {
        g_set_error(error, G_MODULE_ERROR, G_MODULE_ERROR_FAILED, "module refused: %s", file_name);
        return nullptr;
    }
    return next(realPath.c_str(), flags, error);
}
#endif

} // extern "C"
