// The language table: the language list and locale rows, the default choice
// from the locale, loading texts (brand, failures, the shipped file) and lookups.
#include "i18n/language_table.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <vector>

#include "common/simple_log.h"
#include "platform/locale_info.h"
#include "platform/text_convert.h"
#include "tests/support/log_tail.h"
#include "tests/support/sandbox.h"
#include "tests/support/scoped_env.h"

namespace {

// The user's locale as the environment gives it: only LC_ALL, or nothing.
class CUserLocale {
public:
    // LC_ALL is set to lcAll, where nullptr is the "(unset)" case, and LC_MESSAGES and LANG are
    // cleared. This way no locale variable of the host machine reaches the table under test.
    explicit CUserLocale(const char* lcAll) : lcAll_("LC_ALL", lcAll) {}

private:
    CScopedEnv lcAll_;
    CScopedEnv lcMessages_{"LC_MESSAGES", nullptr};
    CScopedEnv lang_{"LANG", nullptr};
};

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

const std::wstring kRussianLatinP = L"P\u0443\u0441\u0441\u043a\u0438\u0439";
const std::wstring kRussianCyrillic = L"\u0420\u0443\u0441\u0441\u043a\u0438\u0439";
const std::wstring kSpanish = L"Espa\u00f1ol";
const std::wstring kChineseTraditional = L"\u4e2d\u6587\u7e41\u9ad4";
const std::wstring kChineseSimplified = L"\u4e2d\u6587\u7b80\u4f53";

TEST(LanguageTable, ListsTheTwentyOneLanguagesInOrder) {
    const LanguagePair expected[] = {
        {L"English", L"ENG"},
        {L"Deutsch", L"DEU"},
        {L"Fran\u00e7ais", L"FRA"},
        {L"Italiano", L"ITA"},
        {L"Portugu\u00eas", L"PTG"},
        {kSpanish, L"ESP"},
        {L"Dutch", L"NLD"},
        {kRussianLatinP, L"RUS"},
        {L"\u65e5\u672c\u8a9e", L"JPN"},
        {kChineseTraditional, L"CHA"},
        {kChineseSimplified, L"CHS"},
        {L"\u0627\u0644\u0639\u0631\u0628\u064a\u0629", L"ARA"},
        {L"\ud55c\uad6d\uc5b4", L"KOR"},
        {L"Bahasa Indonesia", L"INA"},
        {L"Svenska", L"SWE"},
        {L"\u0c24\u0c46\u0c32\u0c41\u0c17\u0c41", L"INDTE"},
        {L"\u0ba4\u0bae\u0bbf\u0bb4\u0bcd", L"INDTA"},
        {L"\u0939\u093f\u0928\u094d\u0926\u0940", L"INDHI"},
        {L"\u09ac\u09be\u0982\u09b2\u09be", L"INDBN"},
        {L"\u092e\u0930\u093e\u0920\u0940", L"INDMR"},
        {L"\u0e44\u0e17\u0e22", L"THA"},
    };
    // Under LC_ALL=C no locale row matches, so tests that need a neutral start build their table
    // under it.
    CUserLocale locale("C");
    const LanguageTable table;
    ASSERT_EQ(table.Languages().size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(table.Languages()[i].name, expected[i].name) << i;
        EXPECT_EQ(table.Languages()[i].code, expected[i].code) << i;
        // GetLangCode maps each listed name back to its own code, so the list and the lookup agree
        // entry by entry.
        EXPECT_EQ(table.GetLangCode(expected[i].name), expected[i].code) << i;
    }
}

TEST(LanguageTable, LangCodeMatchesExactNamesOnly) {
    struct Case {
        std::wstring name;
        const wchar_t* code;
    };
    // Any name that is not character-for-character a listed name falls back to ENG. That covers a
    // different case, a trailing space, a missing tilde and the empty name.
    const Case cases[] = {
        {kRussianLatinP, L"RUS"},
        {kRussianCyrillic, L"ENG"}, // the Cyrillic capital Er is not the Latin P of the table
        {L"english", L"ENG"},
        {L"deutsch", L"ENG"},
        {L"Deutsch ", L"ENG"},
        {L"Espanol", L"ENG"},
        {L"", L"ENG"},
    };
    CUserLocale locale("C");
    const LanguageTable table;
    for (const Case& c : cases) {
        EXPECT_EQ(table.GetLangCode(c.name), c.code) << WideToUtf8(c.name);
    }
}

TEST(LanguageTable, CurrentLanguageCanBeSet) {
    CUserLocale locale("C");
    LanguageTable table;
    // With no matching row the table starts on English. SetCurrentLanguage takes a listed name,
    // and GetLangCode follows it.
    EXPECT_EQ(table.GetCurrentLanguage(), L"English");
    table.SetCurrentLanguage(kRussianLatinP);
    EXPECT_EQ(table.GetCurrentLanguage(), kRussianLatinP);
    EXPECT_EQ(table.GetLangCode(table.GetCurrentLanguage()), L"RUS");
}

TEST(LanguageTable, LocaleRowsKeepTheirOrder) {
    struct Group {
        std::wstring name;
        std::vector<std::uint32_t> lcids;
    };
    // Rows are grouped in an order of their own, not that of Languages(): French comes first and
    // Thai last. Flattening the groups gives the row index that InitLangCodeFrom logs. French
    // holds rows 0 to 5, German 6 to 10, Japanese 11, Portuguese 12 to 13, so Spanish starts at 14
    // and its eighteenth entry, 0x0C0A, is row 31.
    const Group groups[] = {
        {L"Fran\u00e7ais", {0x080C, 0x0C0C, 0x040C, 0x140C, 0x180C, 0x100C}},
        {L"Deutsch", {0x0C07, 0x0407, 0x1407, 0x1007, 0x0807}},
        {L"\u65e5\u672c\u8a9e", {0x0411}},
        {L"Portugu\u00eas", {0x0416, 0x0816}},
        {kSpanish, {0x2C0A, 0x400A, 0x340A, 0x240A, 0x140A, 0x1C0A, 0x300A, 0x440A, 0x100A, 0x480A,
                    0x080A, 0x4C0A, 0x180A, 0x3C0A, 0x280A, 0x500A, 0x040A, 0x0C0A, 0x380A, 0x200A}},
        {L"Italiano", {0x0410, 0x0810}},
        {kChineseTraditional, {0x0404, 0x0C04}},
        {kChineseSimplified, {0x0804, 0x1004}},
        {kRussianLatinP, {0x0419, 0x0819}},
        {L"Dutch", {0x0413, 0x0813}},
        {L"\ud55c\uad6d\uc5b4", {0x0412}},
        {L"Bahasa Indonesia", {0x0421}},
        {L"Svenska", {0x001D, 0x041D, 0x081D}},
        {L"\u0627\u0644\u0639\u0631\u0628\u064a\u0629",
         {0x3801, 0x3C01, 0x1401, 0x0C01, 0x0801, 0x2C01, 0x3401, 0x3001, 0x1001, 0x1801, 0x2001, 0x4001, 0x0401,
          0x2801, 0x1C01, 0x2401}},
        {L"\u092e\u0930\u093e\u0920\u0940", {0x004E, 0x044E}},
        {L"\u0c24\u0c46\u0c32\u0c41\u0c17\u0c41", {0x004A, 0x044A}},
        {L"\u0ba4\u0bae\u0bbf\u0bb4\u0bcd", {0x0049, 0x0449}},
        {L"\u09ac\u09be\u0982\u09b2\u09be", {0x0445}},
        {L"\u0939\u093f\u0928\u094d\u0926\u0940", {0x0039, 0x0439}},
        {L"\u0e44\u0e17\u0e22", {0x041E}},
    };
    std::vector<LocaleLanguage> expected;
    for (const Group& group : groups) {
        for (std::uint32_t lcid : group.lcids) {
            // The stored pointer points into groups, which lives until the test ends, so it
            // outlives expected.
            expected.push_back({lcid, group.name.c_str()});
        }
    }
    const auto rows = LanguageTable::LocaleRows();
    // Both counts are asserted, so a slip in the expected table fails here instead of as shifted
    // comparisons below.
    ASSERT_EQ(rows.size(), 75u);
    ASSERT_EQ(expected.size(), 75u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].lcid, expected[i].lcid) << i;
        EXPECT_EQ(std::wstring(rows[i].name), std::wstring(expected[i].name)) << i;
    }
}

// Every identifier of the locale rows has a locale name on Linux, and that
// name picks the same language as the identifier itself.
TEST(LanguageTable, EveryLocaleRowIsReachableFromALocaleName) {
    const auto platformRows = LocaleLcidTable();
    for (const LocaleLanguage& row : LanguageTable::LocaleRows()) {
        SCOPED_TRACE(row.lcid);
        const LocaleLcid* locale = nullptr;
        // There is no break, so when several platform entries share an identifier the last one is
        // used.
        for (const LocaleLcid& candidate : platformRows) {
            if (candidate.lcid == row.lcid) {
                locale = &candidate;
            }
        }
        ASSERT_NE(locale, nullptr) << "no locale name for this identifier";
        // The name is the language, plus an underscore and the territory when there is one. For
        // example es and ES give es_ES, and .UTF-8 is appended before the table is built under it.
        const std::string name =
            std::string(locale->language) + (*locale->territory != '\0' ? "_" + std::string(locale->territory) : "");
        CUserLocale userLocale((name + ".UTF-8").c_str());
        const LanguageTable table;
        // Building the table under that name must land on the same language as the row's
        // identifier.
        EXPECT_EQ(table.GetCurrentLanguage(), row.name) << name;
    }
}

TEST(LanguageTable, InitLangCodePicksTheFirstMatchingRow) {
    struct Case {
        std::uint32_t userLcid;
        std::wstring language;
        int row;
    };
    // row is the index into LocaleRows(). 0x040A and 0x0C0A both reach Spanish, but through rows
    // 30 and 31. Svenska's 0x001D is row 46, the first of its three. -1 means no row matched.
    const Case cases[] = {
        {0x0C0A, kSpanish, 31},           {0x040A, kSpanish, 30},
        {0x080C, L"Fran\u00e7ais", 0},    {0x0C04, kChineseTraditional, 37},
        {0x0804, kChineseSimplified, 38}, {0x0419, kRussianLatinP, 40},
        {0x001D, L"Svenska", 46},         {0x041E, L"\u0e44\u0e17\u0e22", 74},
        {0x0409, L"English", -1},         {0x0809, L"English", -1},
        {0x1404, L"English", -1}, // Chinese (Macao) has no row
        {0x0000, L"English", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.userLcid);
        CUserLocale locale("C");
        LanguageTable table;
        // The tail starts after the table is built, so the lines checked are those
        // InitLangCodeFrom writes.
        const CLogTail log;
        // The system identifier 0x0407 has a Deutsch row, yet it never decides the language: a
        // user identifier without a row leaves English and logs -1. The return value is true
        // exactly when a row was chosen.
        EXPECT_EQ(table.InitLangCodeFrom(0x0407, c.userLcid), c.row >= 0);
        EXPECT_EQ(table.GetCurrentLanguage(), c.language);
        const std::string lines = log.Text();
        // The identifier is logged in decimal: 0x0407 is 4 × 256 + 7 = 1031.
        EXPECT_TRUE(Contains(lines, "[INFO] InitLangCode SystemDefaultLCID: 1031\n")) << lines;
        EXPECT_TRUE(Contains(lines, "[INFO] InitLangCode GetUserDefaultLCID: " + std::to_string(c.userLcid) + "\n"))
            << lines;
        EXPECT_TRUE(Contains(lines, "[INFO] InitLangCode set: " + std::to_string(c.row) + "\n")) << lines;
    }
}

TEST(LanguageTable, ConstructionTakesTheUserLocaleFromTheEnvironment) {
    struct Case {
        const char* lcAll;
        std::wstring language;
        const char* logged;
    };
    // The row numbers agree with the InitLangCodeFrom cases. es_ES logs 31, the row of 0x0C0A, and
    // zh_HK logs 37, the row of 0x0C04. en_GB and an unset LC_ALL find no row.
    const Case cases[] = {
        {"es_ES.UTF-8", kSpanish, "[INFO] InitLangCode set: 31\n"},
        {"zh_HK.UTF-8", kChineseTraditional, "[INFO] InitLangCode set: 37\n"},
        {"zh_CN.UTF-8", kChineseSimplified, "[INFO] InitLangCode set: 38\n"},
        {"en_GB.UTF-8", L"English", "[INFO] InitLangCode set: -1\n"},
        {nullptr, L"English", "[INFO] InitLangCode set: -1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lcAll ? c.lcAll : "(unset)");
        CUserLocale locale(c.lcAll);
        // The tail starts before construction, because the constructor itself writes the
        // InitLangCode line checked below.
        const CLogTail log;
        const LanguageTable table;
        EXPECT_EQ(table.GetCurrentLanguage(), c.language);
        EXPECT_TRUE(Contains(log.Text(), c.logged)) << log.Text();
    }
}

TEST(LanguageTable, BrandReplacesQuillmarkUnlessItIsQuillmark) {
    const std::string doc = "<Lang>"
                            "<item name=\"title\">Quillmark Setup</item>"
                            "<item name=\"twice\">Quillmark opens quillmark files; start Quillmark!</item>"
                            "<item name=\"plain\">Install</item>"
                            "</Lang>";
    struct Case {
        std::wstring brand;
        const wchar_t* title;
        const wchar_t* twice;
    };
    // The brand is compared with Quillmark without regard to case, so QUILLMARK and quillMark
    // change nothing. Any other brand replaces each case-exact Quillmark and leaves lower-case
    // quillmark alone. Quillmark Pro gives "Quillmark Pro Setup" with no repeated suffix, which
    // shows that inserted text is not searched again.
    const Case cases[] = {
        {L"Quillmark", L"Quillmark Setup", L"Quillmark opens quillmark files; start Quillmark!"},
        {L"QUILLMARK", L"Quillmark Setup", L"Quillmark opens quillmark files; start Quillmark!"},
        {L"quillMark", L"Quillmark Setup", L"Quillmark opens quillmark files; start Quillmark!"},
        {L"Inkwell", L"Inkwell Setup", L"Inkwell opens quillmark files; start Inkwell!"},
        {L"Quillmark Pro", L"Quillmark Pro Setup", L"Quillmark Pro opens quillmark files; start Quillmark Pro!"},
        {L"Quillmarks", L"Quillmarks Setup", L"Quillmarks opens quillmark files; start Quillmarks!"},
        {L"\u58a8\u6c34", L"\u58a8\u6c34 Setup", L"\u58a8\u6c34 opens quillmark files; start \u58a8\u6c34!"},
        // An empty brand would erase the product's name from every text.
        {L"", L"Quillmark Setup", L"Quillmark opens quillmark files; start Quillmark!"},
    };
    CUserLocale locale("C");
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.brand));
        LanguageTable table;
        ASSERT_TRUE(table.LoadLangText(doc, c.brand));
        EXPECT_EQ(table.GetText(L"title"), c.title);
        EXPECT_EQ(table.GetText(L"twice"), c.twice);
        EXPECT_EQ(table.GetText(L"plain"), L"Install");
    }
}

TEST(LanguageTable, LookupsFallBackToTheKeyOrNothing) {
    // One document covers the edge cases: an empty item, a self-closing item, a repeated key,
    // entities, raw UTF-8 bytes, brace markup and an element that is not an item.
    const std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<Lang>\n"
                            "  <item name=\"ok\">OK</item>\n"
                            "  <item name=\"tail\"></item>\n"
                            "  <item name=\"short\"/>\n"
                            "  <item name=\"retry\">Retry</item>\n"
                            "  <item name=\"retry\">Try Again</item>\n"
                            "  <item name=\"amp\">Terms &amp; Conditions &lt;1&gt;</item>\n"
                            "  <item name=\"utf8\">Espa\xc3\xb1ol \xe4\xb8\xad\xe6\x96\x87</item>\n"
                            "  <item name=\"markup\">{f 1}{c #7a7b7f}By installing, you agree{/c}{/f}</item>\n"
                            "  <other name=\"ignored\">x</other>\n"
                            "</Lang>\n";
    struct Case {
        const wchar_t* key;
        const wchar_t* text;
        const wchar_t* textOrEmpty;
    };
    // GetText falls back to the key and GetTextOrEmpty to nothing, both for a missing key and for
    // an empty value. Of two items with one name the later wins. Entities and UTF-8 are decoded,
    // brace markup comes back untouched, and only item elements count.
    const Case cases[] = {
        {L"ok", L"OK", L"OK"},
        {L"OK", L"OK", L""}, // keys are case-sensitive: the missing key shows itself
        {L"missing_key", L"missing_key", L""},
        {L"tail", L"tail", L""},
        {L"short", L"short", L""},
        {L"retry", L"Try Again", L"Try Again"},
        {L"amp", L"Terms & Conditions <1>", L"Terms & Conditions <1>"},
        {L"utf8", L"Espa\u00f1ol \u4e2d\u6587", L"Espa\u00f1ol \u4e2d\u6587"},
        {L"markup", L"{f 1}{c #7a7b7f}By installing, you agree{/c}{/f}",
         L"{f 1}{c #7a7b7f}By installing, you agree{/c}{/f}"},
        {L"ignored", L"ignored", L""},
    };
    CUserLocale locale("C");
    LanguageTable table;
    ASSERT_TRUE(table.LoadLangText(doc, L"Quillmark"));
    for (const Case& c : cases) {
        EXPECT_EQ(table.GetText(c.key), c.text) << WideToUtf8(c.key);
        EXPECT_EQ(table.GetTextOrEmpty(c.key), c.textOrEmpty) << WideToUtf8(c.key);
    }
}

TEST(LanguageTable, BadDocumentsFailAndKeepTheTexts) {
    struct Case {
        const char* label;
        std::string doc;
    };
    // Each document fails as a whole, even those whose item would parse on its own. The root has
    // to be exactly Lang.
    const Case cases[] = {
        {"empty", ""},
        {"not XML", "just some words"},
        {"unclosed root", "<Lang><item name=\"next\">Next</item>"},
        {"mismatched tags", "<Lang><item name=\"next\">Next</itm></Lang>"},
        {"two roots", "<Lang><item name=\"next\">Next</item></Lang><Lang/>"},
        {"other root", "<Texts><item name=\"next\">Next</item></Texts>"},
        {"root in lower case", "<lang><item name=\"next\">Next</item></lang>"},
    };
    CUserLocale locale("C");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        LanguageTable table;
        // A known text is loaded first, so the test can show that a failed load leaves it in place
        // and adds nothing.
        ASSERT_TRUE(table.LoadLangText("<Lang><item name=\"ok\">OK</item></Lang>", L"Quillmark"));
        const CLogTail log;
        EXPECT_FALSE(table.LoadLangText(c.doc, L"Quillmark"));
        // Every kind of bad document is reported under the same loadLangXML error prefix.
        EXPECT_TRUE(Contains(log.Text(), "[ERROR] loadLangXML")) << log.Text();
        EXPECT_EQ(table.GetText(L"ok"), L"OK");
        EXPECT_EQ(table.GetTextOrEmpty(L"next"), L"");
    }
}

TEST(LanguageTable, LoadsTheLanguageResource) {
    struct Case {
        std::wstring brand;
        const wchar_t* install;
        const wchar_t* title;
    };
    // Both brands read the same resource, so only the brand inside each text differs between the
    // cases.
    const Case cases[] = {
        {L"Quillmark", L"Install Quillmark", L"Quillmark Datenschutzerkl\u00e4rung & Lizenz"},
        {L"Inkwell", L"Install Inkwell", L"Inkwell Datenschutzerkl\u00e4rung & Lizenz"},
    };
    CUserLocale locale("C");
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.brand));
        LanguageTable table;
        const CLogTail log;
        // loadLangXML takes no document and reads the resource itself, logging an INFO line when
        // it does so.
        ASSERT_TRUE(table.loadLangXML(c.brand));
        EXPECT_TRUE(Contains(log.Text(), "[INFO] loadLangXML\n")) << log.Text();
        EXPECT_EQ(table.GetText(L"Btn_Install"), c.install);
        EXPECT_EQ(table.GetText(L"privacy_wnd_title"), c.title);
        EXPECT_EQ(table.GetTextOrEmpty(L"main_privacy_tip_tail"), L"");
    }
}

// The printf conversions of a text in order ("%s%d%s"); "%%" is a literal.
std::string Conversions(const std::wstring& text) {
    // For "Step %d of %s, 5%% done" the loop yields "%d%s". A run of flags, width, precision and
    // length such as "%-02ld" is kept whole together with its letter. A lone % at the very end
    // yields just "%", because substr stops at the end of the text.
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != L'%') {
            continue;
        }
        std::size_t j = i + 1;
        if (j < text.size() && text[j] == L'%') {
            i = j;
            continue;
        }
        while (j < text.size() && std::wstring_view(L"-+ #0123456789.lhz").find(text[j]) != std::wstring_view::npos) {
            ++j;
        }
        out += WideToUtf8(text.substr(i, j - i + 1));
        i = j;
    }
    return out;
}

TEST(LanguageTable, ShippedFileHasEveryTextWithItsPlaceholders) {
    struct Case {
        const wchar_t* key;
        const char* conversions; // what the program passes, in order
    };
    // A translation that drops, adds or reorders a placeholder fails its row. For example,
    // TrayIconTip2 must hold a string, an integer and a string, in that order, to match its
    // arguments.
    const Case used[] = {
        {L"information", ""},
        {L"warning", ""},
        {L"error", ""},
        {L"ok", ""},
        {L"cancel", ""},
        {L"yes", ""},
        {L"no", ""},
        {L"install_error", ""},
        {L"Btn_Install", ""},
        {L"Btn_Run", ""},
        {L"Btn_Modify", ""},
        {L"Lbl_InstallFolder", ""},
        {L"Lbl_selectlang", ""},
        {L"TrayIconTip1", "%s"},
        {L"TrayIconTip3", "%s"},
        {L"TrayIconTip2", "%s%d%s"},
        {L"TrayMenuTxt", ""},
        {L"SelectFolderTip", ""},
        {L"main_privacy_tip", ""},
        {L"main_privacy_tip_tail", ""},
        {L"privacy_wnd_privacy", ""},
        {L"privacy_wnd_and", ""},
        {L"privacy_wnd_eula", ""},
        {L"privacy_wnd_title", ""},
        {L"privacy_wnd_tip", ""},
        {L"privacy_wnd_tip_tail", ""},
        {L"privacy_wnd_agree_install", ""},
        {L"privacy_wnd_not_agree", ""},
        {L"Lbl_Install_Atl", ""},
        {L"install_failed", ""},
        {L"if_install_failed_tip", ""},
        {L"check_network", ""},
        {L"check_disk", ""},
        {L"retry", ""},
        {L"download_pkg", ""},
        {L"report_contact_tip", ""},
        {L"contact_tip", ""},
        {L"remark_tip", ""},
        {L"get_help", ""},
        {L"send_error_report", ""},
        {L"reported_tip", ""},
        {L"Lbl_offlineInstaller", ""},
        {L"tipmsg_close", ""},
        {L"tipmsg_installed", ""},
        {L"tipmsg_adminpath", ""},
        {L"errmsg_pathnoexist", ""},
        {L"not_enough_disk_space", ""},
        {L"change_install_location", ""},
        {L"change_dir_or_clean_disk", ""},
        {L"clean_disk", ""},
        {L"unavailable_dir_tip", ""},
        {L"product_is_running_tip", "%s"},
        {L"not_support_x86", ""},
        {L"new_download_time_tip", "%02d%02d%02d"},
        {L"new_install_time_tip", "%02d%02d%02d"},
        {L"continue_to_install", ""},
        {L"give_up", ""},
        {L"redeem_tip", ""},
        {L"email_address", ""},
        {L"please_input_email", ""},
        {L"please_input_correct_email", ""},
        {L"email_long_than_50", ""},
        {L"redeem_tip_not_again", ""},
        {L"redeem_tip_fail", ""},
        {L"confirm_stop_download?", ""},
        {L"privacy_spaceinfo", "%s%s"},
        {L"privacy_running_continue", ""},
        {L"privacy_running_close", ""},
    };
    // Present in the file for older layouts; never looked up.
    const wchar_t* const unused[] = {
        L"errmsg_md5",
        L"errmsg_disk",
        L"errmsg_connect",
        L"errmsg_downfailed",
        L"errmsg_install",
        L"tipmsg_licenseaccept",
        L"tipmsg_close2",
        L"tipmsg_webdown",
        L"Btn_Privacy",
        L"and",
        L"Btn_License",
        L"Lbl_JoinUserExp",
        L"Btn_Minimal",
        L"Btn_Close",
        L"Lbl_ProgressTip",
        L"Lbl_CheckWarn",
        L"Lbl_Check",
        L"install_wizard",
        L"downloading_tip",
        L"installing_tip",
        L"agree_by_download",
        L"cannot_stop_install",
        L"cannot_set_installation_path",
        L"wait_for_time_tip",
        L"privacy_spaceinfo_empty",
    };
    const std::string text = ReadFileText(ZEL_LANG_XML);
    // An empty read stops the test at once, instead of reporting every key as missing.
    ASSERT_FALSE(text.empty()) << ZEL_LANG_XML;
    CUserLocale locale("C");
    LanguageTable table;
    ASSERT_TRUE(table.LoadLangText(text, L"Quillmark"));
    for (const Case& c : used) {
        // GetTextOrEmpty is used because GetText would return the key itself for a missing entry,
        // and that would pass the emptiness check.
        const std::wstring value = table.GetTextOrEmpty(c.key);
        EXPECT_FALSE(value.empty()) << WideToUtf8(c.key);
        EXPECT_EQ(Conversions(value), c.conversions) << WideToUtf8(c.key) << ": " << WideToUtf8(value);
    }
    for (const wchar_t* key : unused) {
        // Unused keys are held to the same rule: each must still be present and non-empty.
        EXPECT_FALSE(table.GetTextOrEmpty(key).empty()) << WideToUtf8(key);
    }
}

} // namespace
