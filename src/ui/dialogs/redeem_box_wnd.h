// The retention offer box: the offer text, an e-mail field with a tip or an
// error line under it, and the continue and give-up buttons. Continue checks
// the address, makes sure consent is given and stores the address in the
// install manager: kBoxResultOk. Give up: kBoxResultCancel; its close button
// (hidden by the skin): kBoxResultClose.
#pragma once

#include <functional>
#include <string>

#include "ui/dialogs/dialog_wnd.h"

class ZelMgr;

// The texts the box shows besides its offer.
struct RedeemBoxTexts {
    std::wstring inputEmail;        // the address is empty
    std::wstring inputCorrectEmail; // the address is malformed
    std::wstring lessThanFifty;     // the address is too long
    std::wstring emailAddress;      // the field's placeholder
    std::wstring tip;               // the line under the field
};

class CRedeemBoxWnd : public CDialogWnd {
public:
    // agreeSelected: the owner's consent check box is ticked. askPrivacy:
    // shows the consent box (kBoxResult*); asked when it is not.
    CRedeemBoxWnd(ZelMgr& manager, const std::wstring& content, const std::wstring& okText,
                  const std::wstring& cancelText, std::function<bool()> agreeSelected, std::function<int()> askPrivacy);

    std::wstring GetWindowClassName() const override { return L"zel_redeembox"; }
    std::wstring GetSkinFile() override { return L"redeembox.xml"; }
    void InitWindow() override;
    void OnClick(TNotify& notify) override;
    // After Create: the error texts, the placeholder and the tip.
    void SetTexts(const RedeemBoxTexts& texts);

private:
    void OnContinue();
    void ShowError(const std::wstring& text);
    void ShowTip();

    ZelMgr& manager_;
    std::wstring content_;
    std::wstring okText_;
    std::wstring cancelText_;
    std::function<bool()> agreeSelected_;
    std::function<int()> askPrivacy_;
    RedeemBoxTexts texts_;
};
