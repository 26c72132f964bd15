// Narrowing the language list to the product's languages and keeping a current choice.
#include "ui/main_window/language_list.h"

#include <gtest/gtest.h>

#include "platform/text_convert.h"

namespace {

TEST(LanguageList, NarrowsToTheProductsLanguagesAndMovesAnExcludedCurrentLanguage) {
    const LanguageTable table;
    const std::vector<LanguagePair>& all = table.Languages();
    // The table holds 21 languages; the "empty: all 21" rule below depends on that count.
    ASSERT_EQ(all.size(), 21u);
    const auto indexOf = [&](const std::wstring& name) {
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (all[i].name == name) {
                return static_cast<int>(i);
            }
        }
        return -1;
    };
    struct Case {
        const char* name;
        std::wstring list;
        std::wstring current;
        std::vector<std::wstring> items; // empty: all 21 in table order
        std::wstring choice;
        bool replaced;
    };
    // Items follow table order, not list order: "Deutsch, English" still yields English then
    // Deutsch. The replacement choice is the first known name in the list, here Deutsch.
    const Case cases[] = {
        {"empty list keeps all", L"", L"Deutsch", {}, L"Deutsch", false},
        {"current offered stays", L"English,Deutsch", L"Deutsch", {L"English", L"Deutsch"}, L"Deutsch", false},
        {"current excluded: the list's first",
         L"Deutsch, English",
         L"Español",
         {L"English", L"Deutsch"},
         L"Deutsch",
         true},
        {"names the table lacks are skipped", L"Klingon,English", L"Deutsch", {L"English"}, L"English", true},
        {"no known name keeps all", L"Klingon,,Elvish", L"Deutsch", {}, L"Deutsch", false},
    };
    for (const Case& c : cases) {
        // c.current is passed for both language arguments, so the stored choice and the current
        // language agree in these cases.
        const LanguageChoice result = CLanguageList::Filter(all, c.list, c.current, c.current);
        std::vector<std::wstring> expected = c.items;
        if (expected.empty()) {
            for (const LanguagePair& pair : all) {
                expected.push_back(pair.name);
            }
        }
        EXPECT_EQ(result.items, expected) << c.name;
        EXPECT_EQ(result.choice, c.choice) << c.name;
        EXPECT_EQ(result.currentReplaced, c.replaced) << c.name;
        // replacedIndex is the replaced language's position in the full table, e.g. Español's, not
        // a position in the narrowed items.
        EXPECT_EQ(result.replacedIndex, c.replaced ? indexOf(c.current) : -1) << c.name;
        ASSERT_GE(result.selected, 0) << c.name;
        // selected must index into items and point at the chosen name.
        EXPECT_EQ(result.items[static_cast<std::size_t>(result.selected)], c.choice) << c.name;
    }
}

TEST(LanguageList, AStoredChoiceThatIsNotOfferedSelectsNothing) {
    const LanguageTable table;
    // SelectLang names a language the list drops while the table's current one stays.
    const LanguageChoice result = CLanguageList::Filter(table.Languages(), L"English,Deutsch", L"Español", L"English");
    EXPECT_FALSE(result.currentReplaced);
    EXPECT_EQ(result.choice, L"Español");
    // -1 because Español is not among the offered items. Nothing is marked replaced because
    // English, which stays offered, is not swapped.
    EXPECT_EQ(result.selected, -1);
}

TEST(LanguageList, OnlyArabicOfTheTableRunsRightToLeft) {
    const LanguageTable table;
    int rightToLeft = 0;
    for (const LanguagePair& pair : table.Languages()) {
        if (CLanguageList::IsRightToLeft(pair.name, table)) {
            ++rightToLeft;
            EXPECT_EQ(pair.code, L"ARA") << WideToUtf8(pair.name);
        }
    }
    EXPECT_EQ(rightToLeft, 1);
}

} // namespace
