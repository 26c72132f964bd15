// Command-line parsing of zel-skinview.
#include "skin_view_options.h"

#include "platform/text_convert.h"
#include <cstdlib>

namespace {

// "W,H" with both between 1 and 4096.
bool ParseSize(const std::string& text, UiSize& size) {
    // Splits at the first comma: "800,600" gives 800 by 600; "800,600,1" fails, since "600,1"
    // holds a non-digit.
    const std::size_t comma = text.find(',');
    if (comma == std::string::npos) {
        return false;
    }
    const auto number = [](const std::string& part, int& out) {
        // At most four digits, which keeps atoi far from overflow; "0" fails the range, "0800" is
        // 800, "10000" is refused by length.
        if (part.empty() || part.size() > 4 || part.find_first_not_of("0123456789") != std::string::npos) {
            return false;
        }
        out = std::atoi(part.c_str());
        return out >= 1 && out <= 4096;
    };
    return number(text.substr(0, comma), size.cx) && number(text.substr(comma + 1), size.cy);
}

} // namespace

const char* CSkinViewOptions::Usage() {
    return "usage: zel-skinview SKIN.xml OUT.png [--set name.attr=value ...] [--lang CODE] [--size W,H] [--shadow] "
           "[--list]\n"
           "  SKIN.xml  a layout of the built-in skin (skin.xml, messagebox.xml ...), or the path of a layout\n"
           "            file, whose images are then taken from its folder\n"
           "  --set     applies an attribute to a control after the layout is built (repeatable)\n"
           "  --lang    puts the language texts into the main window's controls (a language code, e.g. ENG)\n"
           "  --size    renders at this client size instead of the skin's\n"
           "  --shadow  includes the window's drop shadow\n"
           "  --list    prints every control: name, element, rectangle, visibility, text\n";
}

// Splits at the first dot and the first "=": "btn.text=a.b" gives control "btn", attribute "text",
// value "a.b"; "a.b.c=1" gives attribute "b.c". The value may be empty.
bool CSkinViewOptions::ParseSetting(const std::string& text, AttributeSetting& setting) {
    const std::size_t dot = text.find('.');
    const std::size_t equals = text.find('=');
    // Rejects an empty control name, an empty attribute ("btn.=x") and an "=" before the dot
    // ("a=b.c").
    if (dot == std::string::npos || equals == std::string::npos || dot == 0 || equals < dot + 2) {
        return false;
    }
    setting.control = Utf8ToWide(text.substr(0, dot));
    setting.attribute = Utf8ToWide(text.substr(dot + 1, equals - dot - 1));
    setting.value = Utf8ToWide(text.substr(equals + 1));
    return true;
}

// Options may come in any order among the two positionals; a value option takes the next argument
// even if it begins with "-". A later --lang or --size replaces an earlier one, while each --set
// adds a setting.
bool CSkinViewOptions::Parse(const std::vector<std::string>& args, SkinViewOptions& options, std::string& error) {
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == "--set" || arg == "--lang" || arg == "--size") {
            if (!hasValue) {
                error = arg + " needs a value";
                return false;
            }
            const std::string& value = args[++i];
            if (arg == "--set") {
                AttributeSetting setting;
                if (!ParseSetting(value, setting)) {
                    error = "--set " + value + ": expected name.attribute=value";
                    return false;
                }
                options.settings.push_back(std::move(setting));
            } else if (arg == "--lang") {
                if (value.empty()) {
                    error = "--lang needs a language code";
                    return false;
                }
                options.language = value;
            } else {
                UiSize size;
                if (!ParseSize(value, size)) {
                    error = "--size " + value + ": expected W,H between 1 and 4096";
                    return false;
                }
                options.clientSize = size;
            }
        } else if (arg == "--shadow") {
            options.shadow = true;
        } else if (arg == "--list") {
            options.list = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            error = "unknown option " + arg;
            return false;
        } else {
            positional.push_back(arg);
        }
    }
    // Exactly two positionals: the skin first, then the output.
    if (positional.size() != 2) {
        error = positional.size() < 2 ? "expected SKIN.xml and OUT.png" : "too many arguments";
        return false;
    }
    options.skin = positional[0];
    options.output = positional[1];
    // Catches empty strings passed as arguments.
    if (options.skin.empty() || options.output.empty()) {
        error = "empty SKIN.xml or OUT.png";
        return false;
    }
    return true;
}
