// The exit code a test installer run ends with: the build's default, replaced by
// the ZEL_TEST_INSTALLER_EXIT setting. The setting is a comma-separated list of
// entries "CODE" (every product) or "PID:CODE" (that product id only; it wins
// over a plain entry), each optionally followed by "@N": fail only the first N
// runs of that product id, counted in the folder named by ZEL_TEST_INSTALLER_STATE.
#pragma once

#include <optional>
#include <string>

class CInstallerExitPlan {
public:
    struct Choice {
        int code = 0;
        std::optional<int> failRuns; // "@N": only the first N runs end with code
    };

    // The entry that applies to productId; nothing when the setting has none or
    // cannot be read (a malformed entry is ignored).
    static std::optional<Choice> Select(const std::string& setting, const std::string& productId);

    // The exit code of this run: the chosen entry (its run count kept in
    // stateFolder when it has "@N"), else buildDefault.
    static int Resolve(const std::string& setting, const std::string& stateFolder, const std::string& productId,
                       int buildDefault);
};
