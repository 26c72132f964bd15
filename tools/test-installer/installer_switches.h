// The switches a product installer receives, read from its argument vector
// (the caller has already split the command line). Switch names are matched
// without regard to case; anything that is not a known switch is kept in order
// as an extra argument (a clipboard parameter, for instance).
#pragma once

#include <optional>
#include <string>
#include <vector>

class CInstallerSwitches {
public:
    static CInstallerSwitches Parse(const std::vector<std::string>& arguments);

    bool verySilent = false;
    bool noPage = false;
    bool popPrivacy = false;
    bool notRun = false;
    std::optional<std::string> language;     // /LANG=
    std::optional<std::string> logPath;      // /LOG=
    std::optional<std::string> installPath;  // /installpath: (the value may be the next argument)
    std::optional<std::string> dir;          // /DIR=
    std::optional<std::string> window;       // /ZELWIN= (hexadecimal handle)
    std::optional<std::string> productId;    // /PID=
    std::optional<std::string> sceneCode;    // /SCENE_CODE=
    std::optional<std::string> token;        // /TOKEN_PRODUCTINSTALL_ARG=
    std::optional<std::string> hostInfoPath; // /HOSTINFOPATH=
    std::vector<std::string> extras;

    // /DIR when given and non-empty, else /installpath; empty when neither names a folder.
    std::string InstallFolder() const;
};
