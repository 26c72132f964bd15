// The user's and the machine's locale as Windows locale identifiers (LCIDs),
// read from the POSIX locale variables and the system locale file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// One locale: language and territory as POSIX spells them ("es", "ES") and its
// identifier. A language-neutral identifier has an empty territory.
struct LocaleLcid {
    const char* language;
    const char* territory;
    std::uint32_t lcid;
};

// English (United States): the answer for "C", "POSIX", no locale and unknown languages.
inline constexpr std::uint32_t kLcidEnglishUs = 0x0409;

// Every known locale. The first row of a language is its main territory, which
// a locale of that language with an unknown territory falls back to.
std::span<const LocaleLcid> LocaleLcidTable();

// "es_ES.UTF-8@euro" gives 0x0C0A. The codeset and the modifier are ignored,
// letter case does not matter and "-" is taken for "_". An exact language and
// territory match wins, then the first row of the language, then kLcidEnglishUs.
std::uint32_t LcidFromLocaleName(std::string_view name);

// LC_ALL, else LC_MESSAGES, else LANG: the first that is set and not empty;
// empty when none is.
std::string UserLocaleName();

// LANG of /etc/default/locale, else of /etc/locale.conf (inside the sandbox
// when there is one); the user's locale when neither names one.
std::string SystemLocaleName();

// The locale of the desktop user the installer serves: the locale variables
// (pkexec and sudo pass the invoking user's on to the elevated process); when
// none is set and that user is not the one running the process, LC_MESSAGES or
// LANG of the user's own ~/.config/locale.conf (read without following links);
// else the machine's locale. Empty when nothing names one.
std::string DesktopUserLocaleName();

// The language part of a locale name in lower case: "de" from "de_DE.UTF-8",
// "zh" from "zh-CN"; empty for "C", "POSIX", an empty name and a part that is
// not one to eight ASCII letters.
std::string LanguageOfLocaleName(std::string_view name);

// GetUserDefaultLCID and GetSystemDefaultLCID.
std::uint32_t GetUserDefaultLcid();
std::uint32_t GetSystemDefaultLcid();
