// Free space, running product and 32-bit support checks.
#include "install/preparation_checks.h"

#include <algorithm>
#include <limits>

#include "common/folder_probes.h"
#include "common/process_probes.h"
#include "common/simple_log.h"
#include "platform/text_convert.h"

namespace {

// Clamps to the largest long long, so a huge unsigned value prints through %lld as that maximum
// instead of a negative number.
long long AsLogNumber(std::uint64_t value) {
    return static_cast<long long>(std::min<std::uint64_t>(value, std::numeric_limits<long long>::max()));
}

} // namespace

std::uint64_t CPreparationChecks::InstallEstimate(std::uint64_t packageSize, bool sameDrive) {
    // The installed product takes about four times the package; a fifth share
    // when the package itself lies on the same drive.
    const std::uint64_t shares = sameDrive ? 5 : 4;
    // The check comes before the multiplication: a size above max / shares would wrap, so the
    // estimate saturates at the maximum instead.
    if (packageSize > std::numeric_limits<std::uint64_t>::max() / shares) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    // A 200 MB package needs 800 MB free on another drive and 1000 MB when it shares the download
    // drive.
    return packageSize * shares;
}

bool CPreparationChecks::HasInstallSpace(const std::wstring& folder, bool forInstallation, std::uint64_t packageSize,
                                         const std::wstring& downloadFolder) {
    const std::uint64_t freeBytes = GetFreeDiskSpace(folder);
    // For the download itself only the package has to fit.
    if (!forInstallation) {
        const bool enough = freeBytes >= packageSize;
        if (!enough) {
            Log(2, "[WARN] check install space size failed! dir=[%s], free=[%lld], pkg_size=[%lld]",
                WideToUtf8(folder).c_str(), AsLogNumber(freeBytes), AsLogNumber(packageSize));
        }
        return enough;
    }
    // An unknown download drive counts as a different drive, so two empty drive names never add
    // the fifth share.
    const std::wstring downloadDrive = GetDriveOfPath(downloadFolder);
    const bool sameDrive = !downloadDrive.empty() && GetDriveOfPath(folder) == downloadDrive;
    const std::uint64_t estimate = InstallEstimate(packageSize, sameDrive);
    const bool enough = freeBytes >= estimate;
    if (!enough) {
        Log(2, "[WARN] check install space size failed! dir=[%s], free=[%lld], estimate=[%lld]",
            WideToUtf8(folder).c_str(), AsLogNumber(freeBytes), AsLogNumber(estimate));
    }
    return enough;
}

bool CPreparationChecks::IsRunning(const std::wstring& pathText, std::int32_t& processId) {
    Log(3, "[INFO] check IsRunning");
    std::uint32_t pid = 0;
    // processId is left untouched when no process matches.
    if (!FindProcessByPathText(pathText, pid)) {
        return false;
    }
    Log(3, "[INFO] check IsRunning true");
    processId = static_cast<std::int32_t>(pid);
    return true;
}

bool CPreparationChecks::IsNotSupportX86(const ProductConfig& local, const ServerRuntimeConfig& server) {
    Log(3, "[INFO] IsNotSupportX86 local config = %s", WideToUtf8(local.NotSupportWin32).c_str());
    Log(3, "[INFO] IsNotSupportX86 server config = %s", WideToUtf8(server.not_support_win32).c_str());
    // Any non-empty server value decides, so a server "0" overrides a local "1".
    if (!server.not_support_win32.empty()) {
        Log(3, "[INFO] IsNotSupportX86 use server judge");
        return server.not_support_win32 == L"1";
    }
    Log(3, "[INFO] IsNotSupportX86 use local judge");
    return local.NotSupportWin32 == L"1";
}
