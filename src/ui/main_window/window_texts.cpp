// The window's texts, consent line, language list and companion offer.
#include "ui/main_window/window_texts.h"

#include "common/installed_products.h"
#include "common/simple_log.h"
#include "i18n/language_table.h"
#include "install/zel_mgr.h"
#include "ui/main_window/consent_line_layout.h"
#include "ui/main_window/main_window_texts.h"
#include "ui/toolkit/combo.h"
#include "ui/toolkit/paint_manager.h"
#include "ui/toolkit/progress.h"

// The table's texts are set first. Then the progress bar goes back to 0 and the two progress
// labels are emptied, so the download page shows no leftover figures. Each control is found by
// name, and a missing one is skipped. An empty companionText leaves cbx_ext_install with the
// table's text.
void CWindowTexts::Apply(const std::wstring& companionText) {
    MainWindowTexts::Apply(paint_, languages_);
    if (auto* progress = dynamic_cast<CProgress*>(paint_.FindControl(L"progress_download"))) {
        progress->SetValue(0);
    }
    for (const wchar_t* name : {L"lbl_progress_value", L"lbl_wait_for_time_tip"}) {
        if (CControl* label = paint_.FindControl(name)) {
            label->SetText(std::wstring());
        }
    }
    if (!companionText.empty()) {
        if (CControl* offer = paint_.FindControl(L"cbx_ext_install")) {
            offer->SetText(companionText);
        }
    }
}

void CWindowTexts::LayoutConsentLine() {
    if (!CConsentLineLayout::Apply(paint_)) {
        Log(2, "[WARN] LayoutConsentLine, a part of the consent line is missing.");
    }
}

LanguageChoice CWindowTexts::FilterLanglist(const std::wstring& languages) {
    const LanguageChoice choice = CLanguageList::Filter(
        languages_.Languages(), languages, manager_.GetRunConfig().SelectLang, languages_.GetCurrentLanguage());
    // The current language changes only when the filter replaced it. SelectLang is stored on every
    // call, even when it is unchanged.
    if (choice.currentReplaced) {
        Log(3, "[INFO] FilterLanglist set: %d", choice.replacedIndex);
        languages_.SetCurrentLanguage(choice.choice);
    }
    manager_.UpdateRunConfig([&](RunConfig& run) { run.SelectLang = choice.choice; });
    // A missing cmb_language, or a control that is not a CCombo, leaves the list unfilled, but the
    // choice is still stored and returned.
    if (auto* combo = dynamic_cast<CCombo*>(paint_.FindControl(L"cmb_language"))) {
        CLanguageList::Fill(*combo, choice);
    }
    Log(3, "[INFO] FilterLanglist select: %d", choice.selected);
    return choice;
}

std::wstring CWindowTexts::CompanionText() const {
    // The text is empty unless a second instance installs the companion and the companion is not
    // on the machine yet.
    if (!manager_.IsCompanionForkDependent() || IsAtelierInstalled()) {
        return std::wstring();
    }
    return languages_.GetText(L"Lbl_Install_Atl");
}
