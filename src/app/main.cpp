// The installer executable.
#include <string>
#include <vector>

#include "api/api_hooks.h"
#include "app/default_startup_services.h"
#include "app/entry_point.h"
#include "platform/private_child_mode.h"
#include "platform/text_convert.h"

int main(int argc, char** argv) {
    // A private child mode is handled first and its code returned as is, before any conversion of
    // arguments or hooks.
    if (const int code = RunPrivateChildMode(argc, argv); code != kNotAChildMode) {
        return code;
    }
    std::vector<std::wstring> tokens;
    // Index 1 skips the program path, as ZelEntryPoint expects tokens without it.
    for (int i = 1; i < argc; ++i) {
        tokens.push_back(Utf8ToWide(argv[i]));
    }
    // The hooks are installed before the services object exists.
    InstallMakerApiHooks();
    CDefaultStartupServices services;
    return ZelEntryPoint(tokens, services);
}
