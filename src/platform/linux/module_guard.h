// The guard over the toolkit's module loading in a process running as root. GTK
// loads the modules its settings name, and those settings also come from the
// display (any client of it may publish them); GIO and GDK-Pixbuf load theirs
// from folders. This file defines g_module_open itself, exported from every
// executable that links the platform layer, so that the libraries' calls come
// here first.
#pragma once

#include <string>

class CModuleGuard {
public:
    // Whether a module at path may be loaded by root: its real path lies in the
    // system's library folders, and that file and every folder above it belong
    // to root and are writable by nobody else. realPath receives the resolved path.
    static bool IsTrustedModule(const char* path, std::string& realPath);

    // Pins the toolkit's theme and module settings at the application's priority,
    // so that settings the display publishes later cannot change them (as root).
    static void PinToolkitSettings();
};
