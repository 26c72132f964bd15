// What starting analytics needs from the rest of the program, filled by the
// caller (the start-up code now, the install manager later).
#pragma once

#include <string>

struct TrackInitParams {
    // The product configuration's values.
    std::wstring ProductBrand; // the client identity is kept per brand
    std::wstring SceneCode;
    std::wstring ClipboardParam;
    std::wstring PrivacyPost; // "1" selects privacy-postpone mode
    std::wstring ProductID;
    std::wstring Channel;
    std::wstring ProductName;
    // The server runtime configuration's "version" and "name"; empty until it is loaded.
    std::wstring serverVersion;
    std::wstring serverName;
    // The three-letter code of the selected language (LanguageTable::GetLangCode,
    // "ENG" when the language is not in the table).
    std::wstring languageCode;
    // The installer's own version with four parts (GetOwnVersion(true)).
    std::wstring downloaderVersion;
};
