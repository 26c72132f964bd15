// A Font element of a layout file.
#pragma once

#include <string>

struct SkinFont {
    int id = 0;
    std::wstring name; // face name, resolved through fontconfig
    int size = 12;     // pixels
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool isDefault = false;
};
