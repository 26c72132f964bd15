// The main window's texts in the current language: the controls' texts, the
// consent line laid out for them, the language list narrowed to the product's
// languages, and the companion offer's text.
#pragma once

#include <string>

#include "ui/main_window/language_list.h"

class CPaintManager;
class LanguageTable;
class ZelMgr;

class CWindowTexts {
public:
    CWindowTexts(CPaintManager& paint, LanguageTable& languages, ZelMgr& manager)
        : paint_(paint), languages_(languages), manager_(manager) {}

    // Every text of the control table, the download page's progress texts
    // emptied, and the companion offer's text when one is offered.
    void Apply(const std::wstring& companionText);
    void LayoutConsentLine();
    // Fills cmb_language with the table's languages the product offers
    // (comma-separated; empty: all) and stores the choice as SelectLang and,
    // when the current language was not offered, as the current language.
    LanguageChoice FilterLanglist(const std::wstring& languages);
    // The companion offer's text: the companion is installed by a second
    // instance and is not on the machine yet; empty otherwise.
    std::wstring CompanionText() const;

private:
    CPaintManager& paint_;
    LanguageTable& languages_;
    ZelMgr& manager_;
};
