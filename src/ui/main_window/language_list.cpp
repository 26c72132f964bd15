// Filtering the language list and filling the combo.
#include "ui/main_window/language_list.h"

#include <algorithm>

#include "ui/toolkit/combo.h"
#include "ui/toolkit/list_label.h"

namespace {

// Only spaces and tabs are stripped. An all-blank name becomes empty and is dropped by SplitList.
std::wstring Trim(const std::wstring& text) {
    const auto first = text.find_first_not_of(L" \t");
    if (first == std::wstring::npos) {
        return std::wstring();
    }
    return text.substr(first, text.find_last_not_of(L" \t") - first + 1);
}

// Empty pieces are skipped, so "A,,B" gives A and B. The loop runs while start <= size so that the
// last piece, which has no comma after it, is still read. With "" the single pass sees one empty
// piece and returns nothing.
std::vector<std::wstring> SplitList(const std::wstring& list) {
    std::vector<std::wstring> names;
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t comma = std::min(list.find(L',', start), list.size());
        const std::wstring name = Trim(list.substr(start, comma - start));
        if (!name.empty()) {
            names.push_back(name);
        }
        start = comma + 1;
    }
    return names;
}

bool Contains(const std::vector<std::wstring>& names, const std::wstring& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

// Unknown names and duplicates in productList are discarded first. If none remain, offered is
// empty and every table name is kept.
LanguageChoice CLanguageList::Filter(const std::vector<LanguagePair>& table, const std::wstring& productList,
                                     const std::wstring& selectLang, const std::wstring& currentLanguage) {
    LanguageChoice result;
    result.choice = selectLang;
    std::vector<std::wstring> offered;
    for (const std::wstring& name : SplitList(productList)) {
        const bool known =
            std::any_of(table.begin(), table.end(), [&](const LanguagePair& p) { return p.name == name; });
        if (known && !Contains(offered, name)) {
            offered.push_back(name);
        }
    }
    // Walk the table from its end as the list is emptied of what is not offered.
    for (int index = static_cast<int>(table.size()) - 1; index >= 0; --index) {
        const std::wstring& name = table[static_cast<std::size_t>(index)].name;
        // Inserting at the front while walking backwards keeps the items in table order.
        if (offered.empty() || Contains(offered, name)) {
            result.items.insert(result.items.begin(), name);
        } else if (name == currentLanguage) {
            // The first offered name that the table knows: a name the table does
            // not know would leave the window without a current language.
            result.currentReplaced = true;
            result.replacedIndex = index;
            result.choice = offered.front();
        }
    }
    const auto found = std::find(result.items.begin(), result.items.end(), result.choice);
    // A selectLang that was filtered out and not replaced leaves selected at -1.
    result.selected = found == result.items.end() ? -1 : static_cast<int>(found - result.items.begin());
    return result;
}

void CLanguageList::Fill(CCombo& combo, const LanguageChoice& choice) {
    combo.RemoveAll();
    for (const std::wstring& name : choice.items) {
        auto item = std::make_unique<CListLabel>();
        item->SetText(name);
        item->SetFixedHeight(kItemHeight);
        combo.Add(std::move(item));
    }
    combo.SelectItem(choice.selected);
    // The current position is used for the width until the combo has been laid out; before that,
    // its fixed position is used.
    const int width = combo.GetPos().IsEmpty() ? combo.GetFixedPos().Width() : combo.GetPos().Width();
    // The box holds every item without scrolling: three items give 3 × 32 + 2 = 98.
    combo.SetDropBoxSize(UiSize{width, combo.GetCount() * kItemHeight + 2});
    combo.SetSelectedItemBkColour(0xFF1398F0);
    combo.SetHotItemBkColour(0xFFAFDCFA);
}

bool CLanguageList::IsRightToLeft(const std::wstring& languageName, const LanguageTable& languages) {
    const std::wstring code = languages.GetLangCode(languageName);
    // Only these four codes count as right to left. A name the table cannot map falls to false.
    return code == L"ARA" || code == L"HEB" || code == L"FAR" || code == L"URD";
}
