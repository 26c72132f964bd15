// The folder chooser's side in the child process: GTK's folder dialog, shown as
// the user this process runs as, its choice written to descriptor 3.
#pragma once

// argv[1] of the child: selects this mode.
inline constexpr char kFolderChooserMode[] = "--zel-private-folder-chooser";

// argv: program, mode, title, start folder, owner X window (decimal, 0: none).
// Writes the chosen path as a 4-byte length (most significant byte first) and
// its UTF-8 bytes; nothing when cancelled. The exit code.
int RunFolderChoiceDialog(int argc, char** argv);
