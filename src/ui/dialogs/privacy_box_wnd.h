// The consent box: a title, a text with the privacy and licence links, and
// the agree and disagree buttons, laid out from the measured texts. Answers
// kBoxResultOk (agree) or kBoxResultCancel (disagree); the links open the
// agreement pages in the desktop user's browser and leave the box open.
#pragma once

#include <string>

#include "ui/dialogs/dialog_wnd.h"

class LanguageTable;
class ZelMgr;

class CPrivacyBoxWnd : public CDialogWnd {
public:
    CPrivacyBoxWnd(ZelMgr& manager, const LanguageTable& languages, const std::wstring& title, const std::wstring& tip,
                   const std::wstring& agreeText, const std::wstring& notAgreeText);

    std::wstring GetWindowClassName() const override { return L"zel_privacybox"; }
    std::wstring GetSkinFile() override { return L"privacybox.xml"; }
    void InitWindow() override;
    void OnClick(TNotify& notify) override;

private:
    // The one-line width of a control's text in its font (0: no control or no text).
    int TextWidth(const CControl* control) const;
    void OpenAgreement(bool privacy);

    ZelMgr& manager_;
    const LanguageTable& languages_;
    std::wstring title_;
    std::wstring tip_;
    std::wstring agreeText_;
    std::wstring notAgreeText_;
};
