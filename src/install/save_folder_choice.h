// Where the packages go: the download folder kept, or moved to the fixed drive
// with the most free space, and a resumed run's old temporary package.
#pragma once

#include <cstdint>
#include <string>

#include "config/run_config.h"

class CSaveFolderChoice {
public:
    // The folder for the product's package, before its task is listed. An
    // unknown size (0) takes the largest drive's folder without a space check.
    // A resumed run's engine temporary file beside the run configuration that is
    // smaller than the package is deleted; one at least as large keeps the
    // folder as it is. Otherwise the folder must have room (WithRoom).
    static std::wstring ForProduct(const std::wstring& current, std::uint64_t packageSize, const std::wstring& brand,
                                   const RunConfig& run, const std::wstring& runConfigPath);
    // current when its drive has room for the package, else the largest drive's
    // folder; current again (with its log line) when no folder qualifies.
    static std::wstring WithRoom(const std::wstring& current, std::uint64_t packageSize, const std::wstring& brand);
    // Whether path names an engine temporary file in the run configuration's
    // folder: only such a file is deleted on the configuration's word.
    static bool IsEngineTempFile(const std::wstring& path, const std::wstring& runConfigPath);
};
