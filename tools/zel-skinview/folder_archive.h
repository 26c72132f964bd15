// A skin folder on disk packed into an in-memory ZIP archive, so that a skin
// being edited is read exactly like the built-in archive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CFolderArchive {
public:
    // Packs every regular file under folder (names relative to it, "/"
    // separated). False, with a reason, when the folder cannot be read or packed.
    static bool Pack(const std::string& folder, std::vector<std::uint8_t>& zipBytes, std::string& error);
};
