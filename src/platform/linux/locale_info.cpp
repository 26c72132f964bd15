// Locale names to Windows locale identifiers, and where Linux keeps the user's
// and the machine's locale.
#include "platform/locale_info.h"

#include <algorithm>
#include <cstdlib>
#include <unistd.h>

#include "platform/desktop_user.h"
#include "platform/file_system.h"
#include "platform/platform_paths.h"
#include "platform/user_home.h"

namespace {

// Grouped by language; within a language the main territory comes first.
constexpr LocaleLcid kLocales[] = {
    {"en", "US", 0x0409},
    {"en", "GB", 0x0809},

    {"fr", "FR", 0x040C},
    {"fr", "BE", 0x080C},
    {"fr", "CA", 0x0C0C},
    {"fr", "LU", 0x140C},
    {"fr", "MC", 0x180C},
    {"fr", "CH", 0x100C},

    {"de", "DE", 0x0407},
    {"de", "AT", 0x0C07},
    {"de", "LI", 0x1407},
    {"de", "LU", 0x1007},
    {"de", "CH", 0x0807},

    {"ja", "JP", 0x0411},

    {"pt", "BR", 0x0416},
    {"pt", "PT", 0x0816},

    // es_ES is the modern sort (0x0C0A); the traditional sort (0x040A) has no
    // POSIX locale of its own and is reached only from its identifier.
    {"es", "ES", 0x0C0A},
    {"es", "ES", 0x040A},
    {"es", "AR", 0x2C0A},
    {"es", "BO", 0x400A},
    {"es", "CL", 0x340A},
    {"es", "CO", 0x240A},
    {"es", "CR", 0x140A},
    {"es", "DO", 0x1C0A},
    {"es", "EC", 0x300A},
    {"es", "SV", 0x440A},
    {"es", "GT", 0x100A},
    {"es", "HN", 0x480A},
    {"es", "MX", 0x080A},
    {"es", "NI", 0x4C0A},
    {"es", "PA", 0x180A},
    {"es", "PY", 0x3C0A},
    {"es", "PE", 0x280A},
    {"es", "PR", 0x500A},
    {"es", "UY", 0x380A},
    {"es", "VE", 0x200A},

    {"it", "IT", 0x0410},
    {"it", "CH", 0x0810},

    {"zh", "CN", 0x0804},
    {"zh", "SG", 0x1004},
    {"zh", "TW", 0x0404},
    {"zh", "HK", 0x0C04},

    {"ru", "RU", 0x0419},
    {"ru", "MD", 0x0819},

    {"nl", "NL", 0x0413},
    {"nl", "BE", 0x0813},

    {"ko", "KR", 0x0412},

    {"id", "ID", 0x0421},

    {"sv", "SE", 0x041D},
    {"sv", "FI", 0x081D},
    {"sv", "", 0x001D},

    {"ar", "SA", 0x0401},
    {"ar", "AE", 0x3801},
    {"ar", "BH", 0x3C01},
    {"ar", "DZ", 0x1401},
    {"ar", "EG", 0x0C01},
    {"ar", "IQ", 0x0801},
    {"ar", "JO", 0x2C01},
    {"ar", "KW", 0x3401},
    {"ar", "LB", 0x3001},
    {"ar", "LY", 0x1001},
    {"ar", "MA", 0x1801},
    {"ar", "OM", 0x2001},
    {"ar", "QA", 0x4001},
    {"ar", "SY", 0x2801},
    {"ar", "TN", 0x1C01},
    {"ar", "YE", 0x2401},

    {"mr", "IN", 0x044E},
    {"mr", "", 0x004E},

    {"te", "IN", 0x044A},
    {"te", "", 0x004A},

    {"ta", "IN", 0x0449},
    {"ta", "", 0x0049},

    {"bn", "IN", 0x0445},

    {"hi", "IN", 0x0439},
    {"hi", "", 0x0039},

    {"th", "TH", 0x041E},
};

// ASCII-only case change, independent of the C library's current locale.
char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
char AsciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// An unset variable and an empty one both give an empty string.
std::string EnvOrEmpty(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// Text of only spaces, tabs and line ends trims to empty.
std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// The value of name in shell-style assignment text ("LANG=de_DE.UTF-8",
// optionally quoted or exported); empty when no line assigns it. The last
// assignment wins, as when the shell reads the file.
std::string FindAssignment(const std::string& text, const std::string& name) {
    // The '=' in the prefix keeps LANG from matching a LANGUAGE= line.
    const std::string prefix = name + "=";
    std::string value;
    std::size_t start = 0;
    while (start < text.size()) {
        // A last line without a newline gets npos from find, which min turns into the text's end.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::string line = Trim(text.substr(start, end - start));
        start = end + 1;
        // The prefix tests are at position 0, so "export LANG=x" is cut to "LANG=x" before
        // matching.
        if (line.rfind("export ", 0) == 0) {
            line = Trim(line.substr(7));
        }
        if (line.rfind(prefix, 0) != 0) {
            continue;
        }
        std::string found = Trim(line.substr(prefix.size()));
        // One pair of matching quotes is removed: "de_DE.UTF-8" and 'de_DE.UTF-8' both give
        // de_DE.UTF-8, while a lone or mismatched quote stays.
        if (found.size() >= 2 && (found.front() == '"' || found.front() == '\'') && found.back() == found.front()) {
            found = found.substr(1, found.size() - 2);
        }
        value = found;
    }
    return value;
}

// Locale files are a few lines; anything larger is not one.
constexpr std::size_t kLocaleFileLimit = 64 * 1024;

std::string ReadLangAssignment(const std::string& path) {
    std::string text;
    // A failed read gives an empty name, which the callers treat like an unset one.
    if (!ReadWholeFile(path, text, kLocaleFileLimit)) {
        return {};
    }
    return FindAssignment(text, "LANG");
}

// The user's own locale file, for a desktop user other than the caller: the
// home is theirs, so it is read through CUserHome (no links, their own file).
std::string ReadUserLocaleFile() {
    const DesktopUser user = GetDesktopUser();
    // The home file is read only for another user; for the caller itself, DesktopUserLocaleName
    // moves on to the system locale.
    if (user.uid == ::geteuid()) {
        return {};
    }
    const CUserHome home = CUserHome::ForDesktopUser();
    std::string text;
    if (!home.ReadFile(home.Path() + "/.config/locale.conf", text, kLocaleFileLimit)) {
        return {};
    }
    // LC_MESSAGES wins over LANG in this file, as it does in UserLocaleName.
    const std::string messages = FindAssignment(text, "LC_MESSAGES");
    return messages.empty() ? FindAssignment(text, "LANG") : messages;
}

} // namespace

// The table in its own order, for callers that list or search it.
std::span<const LocaleLcid> LocaleLcidTable() {
    return kLocales;
}

std::uint32_t LcidFromLocaleName(std::string_view name) {
    // Codeset and modifier are dropped: de_CH.UTF-8@euro becomes de_CH.
    const std::size_t end = name.find_first_of(".@");
    if (end != std::string_view::npos) {
        name = name.substr(0, end);
    }
    std::string language;
    std::string territory;
    // Both '_' and '-' split language from territory, so pt-BR and pt_BR match alike.
    const std::size_t separator = name.find_first_of("_-");
    for (char c : name.substr(0, separator)) {
        language.push_back(AsciiLower(c));
    }
    if (separator != std::string_view::npos) {
        for (char c : name.substr(separator + 1)) {
            territory.push_back(AsciiUpper(c));
        }
    }
    // Falls back to the language's first row, which the table's ordering makes its main territory.
    const LocaleLcid* firstOfLanguage = nullptr;
    for (const LocaleLcid& row : kLocales) {
        if (language != row.language) {
            continue;
        }
        if (territory == row.territory) {
            return row.lcid;
        }
        if (firstOfLanguage == nullptr) {
            firstOfLanguage = &row;
        }
    }
    // de_CH.UTF-8 gives 0x0807; fr_SN has no row and takes fr_FR's 0x040C; pt alone takes pt_BR's
    // 0x0416; C or an empty name matches no language and gives kLcidEnglishUs. es_ES always
    // returns 0x0C0A, the earlier of its two rows.
    return firstOfLanguage != nullptr ? firstOfLanguage->lcid : kLcidEnglishUs;
}

std::string UserLocaleName() {
    // The first non-empty of LC_ALL, LC_MESSAGES and LANG, the order in which they override each
    // other for message text; empty when none is set.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        std::string value = EnvOrEmpty(variable);
        if (!value.empty()) {
            return value;
        }
    }
    return {};
}

std::string SystemLocaleName() {
    // /etc/default/locale is tried before /etc/locale.conf; only a LANG assignment counts, and
    // with neither the caller's environment is used.
    for (const char* file : {"/etc/default/locale", "/etc/locale.conf"}) {
        std::string value = ReadLangAssignment(CPlatformPaths::SystemPath(file));
        if (!value.empty()) {
            return value;
        }
    }
    return UserLocaleName();
}

std::uint32_t GetUserDefaultLcid() {
    return LcidFromLocaleName(UserLocaleName());
}

std::uint32_t GetSystemDefaultLcid() {
    return LcidFromLocaleName(SystemLocaleName());
}

std::string DesktopUserLocaleName() {
    // The environment comes first, then the desktop user's own locale.conf, then the machine's
    // setting.
    std::string name = UserLocaleName();
    if (name.empty()) {
        name = ReadUserLocaleFile();
    }
    return name.empty() ? SystemLocaleName() : name;
}

std::string LanguageOfLocaleName(std::string_view name) {
    // Only the part before any of _ - . @ is looked at: pt_BR.UTF-8 gives pt.
    const std::size_t end = name.find_first_of("_-.@");
    std::string language;
    for (char c : name.substr(0, end)) {
        c = AsciiLower(c);
        // The environment is the user's: only a plain language code is taken.
        if (c < 'a' || c > 'z' || language.size() == 8) {
            return {};
        }
        language.push_back(c);
    }
    // C and POSIX name no language, so C.UTF-8 gives an empty result, as does a name with a digit
    // or more than eight letters before its separator.
    if (language == "c" || language == "posix") {
        return {};
    }
    return language;
}
