// Case-insensitive switch matching over an argument vector.
#include "tools/test-installer/installer_switches.h"

#include <cctype>

namespace {

// Characters go through unsigned char before tolower, so bytes above 127 are valid arguments to
// it; the comparison is byte by byte.
bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

// Equal length plus a matching prefix means the whole text matches.
bool EqualsNoCase(const std::string& text, const std::string& other) {
    return text.size() == other.size() && StartsWithNoCase(text, other);
}

// Binds a switch prefix to an optional string member, so Parse can fill any value field through
// one loop.
struct ValueSwitch {
    const char* prefix;
    std::optional<std::string> CInstallerSwitches::*field;
};

// Parse stops at the first entry whose prefix matches; "/installpath:" is the one prefix that ends
// in a colon.
const ValueSwitch kValueSwitches[] = {
    {"/LANG=", &CInstallerSwitches::language},
    {"/LOG=", &CInstallerSwitches::logPath},
    {"/installpath:", &CInstallerSwitches::installPath},
    {"/DIR=", &CInstallerSwitches::dir},
    {"/ZELWIN=", &CInstallerSwitches::window},
    {"/PID=", &CInstallerSwitches::productId},
    {"/SCENE_CODE=", &CInstallerSwitches::sceneCode},
    {"/TOKEN_PRODUCTINSTALL_ARG=", &CInstallerSwitches::token},
    {"/HOSTINFOPATH=", &CInstallerSwitches::hostInfoPath},
};

struct FlagSwitch {
    const char* name;
    bool CInstallerSwitches::*field;
};

// Flags must match the whole argument, so "/VERYSILENTX" becomes an extra.
const FlagSwitch kFlagSwitches[] = {
    {"/VERYSILENT", &CInstallerSwitches::verySilent},
    {"/NOPAGE", &CInstallerSwitches::noPage},
    {"/POP_PRIVACY", &CInstallerSwitches::popPrivacy},
    {"/NOTRUN", &CInstallerSwitches::notRun},
};

// Used only to decide whether the argument after an empty "/installpath:" is its value.
bool IsKnownSwitch(const std::string& argument) {
    for (const ValueSwitch& entry : kValueSwitches) {
        if (StartsWithNoCase(argument, entry.prefix)) {
            return true;
        }
    }
    for (const FlagSwitch& entry : kFlagSwitches) {
        if (EqualsNoCase(argument, entry.name)) {
            return true;
        }
    }
    return false;
}

// A value written with its own quotes ("/DIR=\"x\"" passed as one argument)
// loses them; the splitter normally removes them already.
std::string Unquoted(std::string value) {
    // Only a quote at both ends is stripped; a lone '"' or a one-character value stays as it is.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

} // namespace

// Each argument is tried as a flag first, then as a value switch. A repeated switch overwrites the
// earlier value. "/LANG=" with nothing after it stores an empty but present value.
CInstallerSwitches CInstallerSwitches::Parse(const std::vector<std::string>& arguments) {
    CInstallerSwitches switches;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        bool matched = false;
        for (const FlagSwitch& entry : kFlagSwitches) {
            if (EqualsNoCase(argument, entry.name)) {
                switches.*entry.field = true;
                matched = true;
                break;
            }
        }
        for (const ValueSwitch& entry : kValueSwitches) {
            if (matched || !StartsWithNoCase(argument, entry.prefix)) {
                continue;
            }
            std::string value = argument.substr(std::char_traits<char>::length(entry.prefix));
            // "/installpath: <folder>" arrives as two arguments: the folder is the
            // next one unless that is a switch of its own.
            if (value.empty() && entry.field == &CInstallerSwitches::installPath && i + 1 < arguments.size() &&
                !IsKnownSwitch(arguments[i + 1])) {
                // With {"/installpath:", "/opt/x"}, the folder becomes the value and is consumed.
                // If the next argument is "/NOPAGE", the value stays empty and that flag is parsed
                // on the next pass.
                value = arguments[++i];
            }
            switches.*entry.field = Unquoted(value);
            matched = true;
        }
        // Unmatched arguments keep their original order.
        if (!matched) {
            switches.extras.push_back(argument);
        }
    }
    return switches;
}

std::string CInstallerSwitches::InstallFolder() const {
    // An empty /DIR= falls back to installPath, which may itself be absent or empty.
    if (dir && !dir->empty()) {
        return *dir;
    }
    return installPath.value_or("");
}
