// The download folder's choice.
#include "install/save_folder_choice.h"

#include <algorithm>
#include <limits>

#include "common/folder_probes.h"
#include "common/path_utils.h"
#include "common/simple_log.h"
#include "config/local_product_xml.h"
#include "download/cache_file.h"
#include "platform/file_system.h"
#include "platform/package_storage.h"
#include "platform/text_convert.h"

bool CSaveFolderChoice::IsEngineTempFile(const std::wstring& path, const std::wstring& runConfigPath) {
    const std::wstring suffix = Utf8ToWide(ns_ZOR::kTempSuffix);
    // The path must be strictly longer than the suffix. An empty runConfigPath never matches, and
    // a path containing "/../" is refused even when its directory text matches.
    if (path.size() <= suffix.size() || path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return false;
    }
    return !runConfigPath.empty() && GetFileDir(path) == GetFileDir(runConfigPath) &&
           path.find(L"/../") == std::wstring::npos;
}

std::wstring CSaveFolderChoice::ForProduct(const std::wstring& current, std::uint64_t packageSize,
                                           const std::wstring& brand, const RunConfig& run,
                                           const std::wstring& runConfigPath) {
    std::wstring folder = current;
    bool chosen = false;
    // An unknown size skips WithRoom through chosen, since a check against 0 bytes would always
    // pass.
    if (packageSize == 0) {
        Log(3, "[INFO] save the package on the max free disk.");
        const std::wstring largest = GetDownloadFolder(brand, false);
        if (largest.empty()) {
            // No folder qualifies: the current one stays rather than none at all.
            Log(1, "[ERROR] save the package, no download folder.");
        } else {
            folder = largest;
        }
        chosen = true;
    }
    if (run.resumed && IsEngineTempFile(run.TmpPackagePath, runConfigPath)) {
        const std::string oldPackage = WideToUtf8(run.TmpPackagePath);
        if (PathExists(oldPackage)) {
            const std::int64_t oldSize = GetFileSize64(oldPackage);
            // A negative size (an unreadable file) counts as 0, so it keeps the folder only when
            // packageSize is also 0. The early return keeps the folder chosen above without a
            // space check.
            if (static_cast<std::uint64_t>(std::max<std::int64_t>(oldSize, 0)) >= packageSize) {
                return folder; // the download resumes from it where it is
            }
            Log(3, "[INFO] delete old temp package.");
            RemoveFile(oldPackage);
        }
    }
    // This point is reached when there is no resumed package, or when the old package was too
    // small and has been removed.
    return chosen ? folder : WithRoom(folder, packageSize, brand);
}

std::wstring CSaveFolderChoice::WithRoom(const std::wstring& current, std::uint64_t packageSize,
                                         const std::wstring& brand) {
    // Free space exactly equal to the package size counts as room.
    const std::uint64_t freeBytes = GetFreeDiskSpace(current);
    if (freeBytes >= packageSize) {
        return current;
    }
    Log(2, "[WARN] update save folder, dir=[%s], disk_free_size=[%lld]", WideToUtf8(current).c_str(),
        static_cast<long long>(std::min<std::uint64_t>(freeBytes, std::numeric_limits<long long>::max())));
    const std::wstring largest = GetDownloadFolder(brand, false);
    if (largest.empty()) {
        Log(1, "[ERROR] update save folder, not enough disk space.");
        return current;
    }
    return largest;
}
