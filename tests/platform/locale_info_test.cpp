// Locale names to Windows locale identifiers: the name rules, the table's
// consistency, the environment's order and the system locale files.
#include "platform/locale_info.h"

#include <gtest/gtest.h>
#include <map>
#include <set>
#include <stdlib.h>

#include "tests/support/sandbox.h"

namespace {

// Sets (or, with nullptr, unsets) one environment variable and restores it.
class CScopedEnv {
public:
    // The old value is copied into a std::string before setenv runs, because the pointer getenv
    // returned may not stay valid once the environment changes.
    CScopedEnv(const char* name, const char* value) : name_(name) {
        const char* old = ::getenv(name);
        hadOld_ = old != nullptr;
        // hadOld_ keeps an absent variable apart from an empty one, so the destructor puts back an
        // empty value as empty instead of unsetting it.
        old_ = hadOld_ ? old : "";
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~CScopedEnv() { hadOld_ ? ::setenv(name_.c_str(), old_.c_str(), 1) : ::unsetenv(name_.c_str()); }
    // Copying is deleted so that only one object restores a given variable when it goes out of
    // scope.
    CScopedEnv(const CScopedEnv&) = delete;
    CScopedEnv& operator=(const CScopedEnv&) = delete;

private:
    std::string name_;
    std::string old_;
    bool hadOld_ = false;
};

// Names whose language has no row expect 0x0409: C, POSIX, empty, codeset-only and modifier-only
// names, and sr_RS@latin, whose modifier does not make sr known.
TEST(LocaleInfo, LocaleNamesGiveTheirIdentifiers) {
    struct Case {
        const char* name;
        std::uint32_t lcid;
    };
    const Case cases[] = {
        {"es_ES.UTF-8", 0x0C0A},
        {"de_CH", 0x0807},
        {"zh_TW", 0x0404},
        {"zh_HK.UTF-8", 0x0C04},
        {"zh_CN.GB18030", 0x0804},
        {"zh_SG", 0x1004},
        {"pt_BR", 0x0416},
        {"pt_PT", 0x0816},
        {"en_US", 0x0409},
        {"en_GB.UTF-8", 0x0809},
        {"de_DE.ISO-8859-15@euro", 0x0407}, // codeset and modifier are ignored
        {"ar_EG", 0x0C01},
        {"sv_FI", 0x081D},
        {"hi_IN", 0x0439},
        {"th_TH.UTF-8", 0x041E},
        {"ES_es", 0x0C0A}, // letter case does not matter
        {"zh-TW", 0x0404}, // BCP 47 separator
        {"sv", 0x001D},    // a language-neutral identifier
        {"mr", 0x004E},
        {"fr", 0x040C},    // no territory: the language's main row
        {"fr_XX", 0x040C}, // unknown territory: the same
        {"es_US", 0x0C0A},
        {"ar", 0x0401},
        {"en_AU", 0x0409},
        {"C", 0x0409},
        {"C.UTF-8", 0x0409},
        {"POSIX", 0x0409},
        {"", 0x0409},
        {"xx_YY", 0x0409},
        {"sr_RS@latin", 0x0409},
        {".UTF-8", 0x0409},
        {"@euro", 0x0409},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LcidFromLocaleName(c.name), c.lcid) << c.name;
    }
}

// Each row's language must be the language its identifier stands for (the low
// ten bits of an LCID), each identifier appears once, and each row's own name
// leads back to an identifier of the same language.
TEST(LocaleInfo, TableRowsAgreeWithTheirIdentifiers) {
    // Every table row must find its language here, because of the ASSERT below, so a row with a
    // new language needs an entry in this map too.
    const std::map<std::string, std::uint32_t> primaryLanguage = {
        {"en", 0x09}, {"fr", 0x0C}, {"de", 0x07}, {"ja", 0x11}, {"pt", 0x16}, {"es", 0x0A}, {"it", 0x10},
        {"zh", 0x04}, {"ru", 0x19}, {"nl", 0x13}, {"ko", 0x12}, {"id", 0x21}, {"sv", 0x1D}, {"ar", 0x01},
        {"mr", 0x4E}, {"te", 0x4A}, {"ta", 0x49}, {"bn", 0x45}, {"hi", 0x39}, {"th", 0x1E},
    };
    std::set<std::uint32_t> seen;
    for (const LocaleLcid& row : LocaleLcidTable()) {
        // An empty territory gives the bare language, so the rows yield names like "pt_BR" and
        // "sv".
        const std::string name =
            std::string(row.language) + (*row.territory != '\0' ? "_" + std::string(row.territory) : "");
        SCOPED_TRACE(name);
        // insert reports false for an identifier it already holds, which marks a duplicate row.
        EXPECT_TRUE(seen.insert(row.lcid).second) << "duplicate identifier " << row.lcid;
        ASSERT_EQ(primaryLanguage.count(row.language), 1u);
        // For example, 0x0C0A & 0x3FF is 0x00A, the code listed for "es".
        EXPECT_EQ(row.lcid & 0x3FF, primaryLanguage.at(row.language));
        // Only the language has to survive the round trip through the row's own name, not the
        // exact identifier.
        EXPECT_EQ(LcidFromLocaleName(name) & 0x3FF, primaryLanguage.at(row.language));
        EXPECT_EQ(LcidFromLocaleName(name + ".UTF-8"), LcidFromLocaleName(name));
    }
    // The table must keep rows for both 0x0409 and 0x0809.
    EXPECT_TRUE(seen.count(0x0409));
    EXPECT_TRUE(seen.count(0x0809));
}

// The order is LC_ALL, then LC_MESSAGES, then LANG, and the first non-empty one wins. POSIX in
// LC_ALL therefore hides a Russian LANG, and when all three are empty or unset the name is "" with
// 0x0409.
TEST(LocaleInfo, UserLocaleTakesTheFirstSetVariable) {
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* name;
        std::uint32_t lcid;
    };
    const Case cases[] = {
        {"es_ES.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8", "es_ES.UTF-8", 0x0C0A},
        {nullptr, "de_CH.UTF-8", "fr_FR.UTF-8", "de_CH.UTF-8", 0x0807},
        {"", "de_CH.UTF-8", "fr_FR.UTF-8", "de_CH.UTF-8", 0x0807}, // an empty variable counts as unset
        {nullptr, nullptr, "zh_TW.UTF-8", "zh_TW.UTF-8", 0x0404},
        {nullptr, "", "pt_BR", "pt_BR", 0x0416},
        {"POSIX", nullptr, "ru_RU.UTF-8", "POSIX", 0x0409},
        {nullptr, nullptr, "C", "C", 0x0409},
        {nullptr, nullptr, nullptr, "", 0x0409},
        {"", "", "", "", 0x0409},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All three variables are set or unset in each case, so values from the outer environment
        // cannot leak in. They are restored when the iteration ends.
        CScopedEnv lcAll("LC_ALL", c.lcAll);
        CScopedEnv lcMessages("LC_MESSAGES", c.lcMessages);
        CScopedEnv lang("LANG", c.lang);
        EXPECT_EQ(UserLocaleName(), c.name);
        EXPECT_EQ(GetUserDefaultLcid(), c.lcid);
    }
}

// The default file is read before locale.conf, and a file without a usable LANG falls through to
// the next. In "default file without LANG", for example, locale.conf gives nl_BE, which is 0x0813.
// With neither file, or with an empty LANG, the user's ja_JP value 0x0411 is used.
TEST(LocaleInfo, SystemLocaleComesFromTheLocaleFiles) {
    struct Case {
        const char* label;
        const char* defaultLocale; // /etc/default/locale, nullptr = absent
        const char* localeConf;    // /etc/locale.conf, nullptr = absent
        std::uint32_t lcid;
    };
    const Case cases[] = {
        {"plain", "LANG=de_CH.UTF-8\n", nullptr, 0x0807},
        {"generated", "#  File generated by update-locale\nLANG=\"pt_PT.UTF-8\"\nLANGUAGE=\"pt_PT:pt\"\n", nullptr,
         0x0816},
        {"single quotes and export", "  export LANG='th_TH.UTF-8'\r\n", nullptr, 0x041E},
        {"commented out", "# LANG=fr_FR.UTF-8\nLANG=it_IT.UTF-8\n", nullptr, 0x0410},
        {"locale.conf only", nullptr, "LANG=zh_HK.UTF-8\nLC_TIME=en_GB.UTF-8\n", 0x0C04},
        {"default file first", "LANG=ko_KR.UTF-8\n", "LANG=zh_HK.UTF-8\n", 0x0412},
        {"default file without LANG", "LANGUAGE=de_DE:de\nLC_MESSAGES=de_DE.UTF-8\n", "LANG=nl_BE.UTF-8\n", 0x0813},
        {"empty LANG", "LANG=\n", nullptr, 0x0411},
        {"empty quoted LANG", "LANG=\"\"\n", nullptr, 0x0411},
        {"no files", nullptr, nullptr, 0x0411},
    };
    // Clearing these leaves LANG alone to set the user locale, which makes 0x0411 the fall-back
    // these cases expect.
    CScopedEnv lcAll("LC_ALL", nullptr);
    CScopedEnv lcMessages("LC_MESSAGES", nullptr);
    CScopedEnv lang("LANG", "ja_JP.UTF-8"); // the user's locale, the fall-back
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each iteration makes a new sandbox, and the cases with nullptr expect their file to be
        // absent.
        CSandbox sandbox;
        if (c.defaultLocale != nullptr) {
            WriteFileText(sandbox.Path("etc/default/locale"), c.defaultLocale);
        }
        if (c.localeConf != nullptr) {
            WriteFileText(sandbox.Path("etc/locale.conf"), c.localeConf);
        }
        EXPECT_EQ(GetSystemDefaultLcid(), c.lcid);
        // Whatever the system files say, the user identifier still comes from LANG.
        EXPECT_EQ(GetUserDefaultLcid(), 0x0411u);
    }
}

} // namespace
