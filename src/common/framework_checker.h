// The embedded framework checker: written into a folder beside its configuration
// file and run under the Mono runtime to learn whether the framework libraries work.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/child_process.h"

inline constexpr int kNetCheckerExeId = 105;    // resource "EXE" 105
inline constexpr int kNetCheckerConfigId = 109; // resource "XML" 109
inline constexpr char kNetCheckerFileName[] = "NFWCHK.exe";
inline constexpr char kNetCheckerConfigFileName[] = "NFWCHK.exe.config";
inline constexpr int kNetCheckerLimitMs = 20000;

// Writes program and config into folder as NFWCHK.exe and NFWCHK.exe.config
// (each created new, O_EXCL|O_NOFOLLOW; a name already there is removed first,
// a symbolic link as the link itself), runs "mono NFWCHK.exe" from the child's
// PATH with the child environment plus envOverrides for at most 20 seconds, and
// removes both files again whatever happened. True only when the checker exited
// with 0; false when mono is missing, a file could not be written, the run timed
// out, or program or config is empty.
bool RunFrameworkChecker(const std::string& folder, std::span<const std::uint8_t> program,
                         std::span<const std::uint8_t> config, const ChildEnv& envOverrides = {});

// RunFrameworkChecker with the executable's resources EXE 105 and XML 109;
// nothing when either resource is missing (the checker cannot run at all).
std::optional<bool> RunEmbeddedFrameworkChecker(const std::string& folder, const ChildEnv& envOverrides = {});
