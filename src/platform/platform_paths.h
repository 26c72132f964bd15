// Where the system's own files live. Every absolute system location is taken
// inside the sandbox named by ZEL_ROOT when it is set, so tests never touch the
// real machine.
#pragma once

#include <string>

class CPlatformPaths {
public:
    // ZEL_ROOT without a trailing "/", or empty.
    static std::string SandboxRoot();

    // An absolute system path ("/var/lib/zel") inside the sandbox when there is one.
    static std::string SystemPath(const std::string& absolutePath);

    // The user's temporary folder: $TMPDIR (default /tmp; the sandbox's /tmp under
    // ZEL_ROOT) + "zel-<uid>/", created with mode 0700. The folder must be a real
    // directory owned by the caller, so that a root process never writes predictable
    // names into a folder someone else controls. Ends with "/"; empty on failure.
    static std::string TempFolder();

    // The runtime folder for locks and window sockets: /run/zel for root (the
    // sandbox's run/zel under ZEL_ROOT), else $XDG_RUNTIME_DIR/zel or the temporary
    // folder's "run/". Same ownership rule as TempFolder. Ends with "/"; empty on failure.
    static std::string RuntimeFolder();

    // Creates folder (and missing parents) and checks it is a private directory of
    // the caller: not a symlink, owned by the effective user, mode forced to 0700.
    static bool EnsurePrivateFolder(const std::string& folder);
};
