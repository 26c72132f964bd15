// The main window's control -> text key table.
#include "ui/main_window/main_window_texts.h"

#include "i18n/language_table.h"
#include "ui/toolkit/edit.h"
#include "ui/toolkit/paint_manager.h"

namespace {

// The companion offer (cbx_ext_install) is absent on purpose: it shows its
// text only when the offer is made.
const ControlTextKey kTexts[] = {
    {L"btn_install", L"Btn_Install", TextSlot::Text},
    {L"lbl_agree", L"main_privacy_tip", TextSlot::Text},
    {L"btn_privacy", L"privacy_wnd_privacy", TextSlot::Text},
    {L"lbl_and", L"privacy_wnd_and", TextSlot::Text},
    {L"btn_eula", L"privacy_wnd_eula", TextSlot::Text},
    {L"lbl_tail", L"main_privacy_tip_tail", TextSlot::TextOrEmpty},
    {L"btn_settings", L"Btn_Modify", TextSlot::Text},
    {L"lbl_install_dir", L"Lbl_InstallFolder", TextSlot::Text},
    {L"lbl_language", L"Lbl_selectlang", TextSlot::Text},
    {L"btn_run", L"Btn_Run", TextSlot::Text},
    {L"lbl_install_failed", L"install_failed", TextSlot::Text},
    {L"lbl_tip1", L"if_install_failed_tip", TextSlot::Text},
    {L"lbl_tip2", L"check_network", TextSlot::Text},
    {L"lbl_tip3", L"check_disk", TextSlot::Text},
    {L"lbl_tip4", L"retry", TextSlot::Text},
    {L"btn_download_pkg", L"download_pkg", TextSlot::Text},
    {L"lbl_contact", L"report_contact_tip", TextSlot::Text},
    {L"edit_contact", L"contact_tip", TextSlot::Placeholder},
    {L"edit_remark", L"remark_tip", TextSlot::Placeholder},
    {L"btn_help", L"get_help", TextSlot::Text},
    {L"btn_send_report", L"send_error_report", TextSlot::Text},
    // The download page's settings area of the download-first mode.
    {L"btn_settingPrivacy", L"Btn_Modify", TextSlot::Text},
    {L"lbl_install_path_download", L"Lbl_InstallFolder", TextSlot::Text},
};

} // namespace

std::span<const ControlTextKey> MainWindowTexts::Table() {
    // The span views a static array, so it stays valid for the whole program.
    return kTexts;
}

int MainWindowTexts::Apply(CPaintManager& manager, const LanguageTable& languages) {
    int found = 0;
    // Each control is looked up by name on every call. This lets the same table be applied again
    // after a language change or to another manager's skin.
    for (const ControlTextKey& entry : kTexts) {
        CControl* control = manager.FindControl(entry.control);
        if (control == nullptr) {
            continue;
        }
        // The count includes controls that are found regardless of slot, even a placeholder entry
        // on a control that is not an edit.
        ++found;
        switch (entry.slot) {
        case TextSlot::Text:
            control->SetText(languages.GetText(entry.key));
            break;
        case TextSlot::TextOrEmpty:
            control->SetText(languages.GetTextOrEmpty(entry.key));
            break;
        case TextSlot::Placeholder: {
            const std::wstring text = languages.GetText(entry.key);
            // The cast happens only for the Edit and RichEdit kinds. Any other control named with
            // a placeholder entry gets just the tool tip.
            if (control->Kind() == ControlKind::Edit || control->Kind() == ControlKind::RichEdit) {
                static_cast<CEdit*>(control)->SetTipValue(text);
            }
            control->SetToolTip(text);
            break;
        }
        }
    }
    return found;
}
