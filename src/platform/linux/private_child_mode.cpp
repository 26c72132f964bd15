// The installer's executable run as its own child in a private mode.
#include "platform/private_child_mode.h"

#include <cstring>
#include <unistd.h>

#include "platform/linux/folder_choice_dialog.h"

int RunPrivateChildMode(int argc, char** argv) {
    if (argc < 2 || argv[1] == nullptr || std::strcmp(argv[1], kFolderChooserMode) != 0) {
        return kNotAChildMode;
    }
    // A mode runs as the user it was started for, never as root.
    if (::getuid() == 0 || ::geteuid() == 0) {
        return 2;
    }
    return RunFolderChoiceDialog(argc, argv);
}
