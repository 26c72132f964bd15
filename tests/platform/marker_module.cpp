// A module that announces its loading: its constructor writes the file that
// ZEL_MARKER_FILE names, with the real user id of the process that loaded it.
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {
__attribute__((constructor)) void Announce() {
    const char* path = std::getenv("ZEL_MARKER_FILE");
    if (path == nullptr) {
        return;
    }
    if (FILE* file = std::fopen(path, "w"); file != nullptr) {
        std::fprintf(file, "uid=%d\n", static_cast<int>(::getuid()));
        std::fclose(file);
    }
}
} // namespace

// What GTK calls in a module it loaded for its settings.
extern "C" __attribute__((visibility("default"))) void gtk_module_init(int*, char***) {}
