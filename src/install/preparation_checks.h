// The questions the view asks before it installs: enough free space, the
// product already running, a product that refuses 32-bit systems.
#pragma once

#include <cstdint>
#include <string>

#include "config/product_config.h"
#include "config/server_runtime_config.h"

class CPreparationChecks {
public:
    // Without forInstallation: free ≥ package size. With it: free ≥ 4 × package
    // size, 5 × when folder lies on the drive of downloadFolder (the package
    // shares it); the product saturates rather than wraps for an absurd size.
    static bool HasInstallSpace(const std::wstring& folder, bool forInstallation, std::uint64_t packageSize,
                                const std::wstring& downloadFolder);
    // The space the installation needs (see HasInstallSpace).
    static std::uint64_t InstallEstimate(std::uint64_t packageSize, bool sameDrive);
    // Another process whose executable path contains pathText; processId gets its id.
    static bool IsRunning(const std::wstring& pathText, std::int32_t& processId);
    // The server's not_support_win32 when set, else the local NotSupportWin32: "1" refuses.
    static bool IsNotSupportX86(const ProductConfig& local, const ServerRuntimeConfig& server);
};
