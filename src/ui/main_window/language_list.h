// The language list of the before page: the language table's names, narrowed
// to the product's languages, with the current choice; and the reaction to the
// user's choice. The computation is separate from the combo so that its rules
// can be checked without a window.
#pragma once

#include <string>
#include <vector>

#include "i18n/language_table.h"

class CCombo;

// What the list shows after filtering.
struct LanguageChoice {
    std::vector<std::wstring> items; // in table order
    std::wstring choice;             // the selected language name (SelectLang)
    // The table's current language is not offered: the choice moved to the
    // first offered language, which becomes the table's current one too.
    bool currentReplaced = false;
    int replacedIndex = -1; // the dropped item's index in the full list
    int selected = -1;      // the first item equal to choice; -1 when none
};

class CLanguageList {
public:
    static constexpr int kItemHeight = 32;

    // productList: the product's languages, comma-separated. An empty list, or
    // one naming no language of the table, offers them all.
    static LanguageChoice Filter(const std::vector<LanguagePair>& table, const std::wstring& productList,
                                 const std::wstring& selectLang, const std::wstring& currentLanguage);
    // Replaces the combo's items (fixed height 32) and selects without a
    // notification; sizes the drop-down box to the items and sets its colours.
    static void Fill(CCombo& combo, const LanguageChoice& choice);
    // Whether a language is written right to left.
    static bool IsRightToLeft(const std::wstring& languageName, const LanguageTable& languages);
};
