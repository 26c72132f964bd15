// The command line of zel-skinview:
//   zel-skinview SKIN.xml OUT.png [--set name.attr=value ...] [--lang CODE]
//                [--size W,H] [--shadow] [--list]
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ui/toolkit/ui_types.h"

struct AttributeSetting {
    std::wstring control;
    std::wstring attribute;
    std::wstring value;
};

struct SkinViewOptions {
    std::string skin;                       // a layout member of the skin archive, or a layout file's path
    std::string output;                     // the PNG to write
    std::vector<AttributeSetting> settings; // in command-line order
    std::string language;                   // a language code ("ENG"); empty: the skin's own texts
    std::optional<UiSize> clientSize;       // the client size to render at; default: the skin's
    bool shadow = false;                    // include the window's drop shadow
    bool list = false;                      // print the controls after the changes
};

class CSkinViewOptions {
public:
    // Parses argv[1..]; false with a one-line reason in error when the command
    // line is not usable.
    static bool Parse(const std::vector<std::string>& args, SkinViewOptions& options, std::string& error);
    // "name.attr=value" -> setting; false when a part is missing.
    static bool ParseSetting(const std::string& text, AttributeSetting& setting);
    static const char* Usage();
};
