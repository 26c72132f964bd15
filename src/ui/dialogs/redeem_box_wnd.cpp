// The retention offer box's texts, address check and buttons.
#include "ui/dialogs/redeem_box_wnd.h"

#include "install/zel_mgr.h"
#include "platform/text_convert.h"
#include "ui/dialogs/email_address_check.h"
#include "ui/main_window/main_window_view.h"
#include "ui/toolkit/edit.h"

// Either callback may be empty: OnContinue checks both before calling them.
CRedeemBoxWnd::CRedeemBoxWnd(ZelMgr& manager, const std::wstring& content, const std::wstring& okText,
                             const std::wstring& cancelText, std::function<bool()> agreeSelected,
                             std::function<int()> askPrivacy)
    : manager_(manager), content_(content), okText_(okText), cancelText_(cancelText),
      agreeSelected_(std::move(agreeSelected)), askPrivacy_(std::move(askPrivacy)) {}

// Only the three texts passed to the constructor are set here. The error texts, placeholder and
// tip come later through SetTexts.
void CRedeemBoxWnd::InitWindow() {
    if (CControl* content = Find(L"lbl_content")) {
        content->SetText(content_);
    }
    if (CControl* ok = Find(L"btn_ok")) {
        ok->SetText(okText_);
    }
    if (CControl* cancel = Find(L"btn_cancel")) {
        cancel->SetText(cancelText_);
    }
    // Focusing the e-mail field swaps a shown error back to the tip.
    BindNotify(kNotifySetFocus, [this](TNotify& notify) {
        if (notify.sender && notify.sender->GetName() == L"edit_email") {
            ShowTip();
        }
    });
}

// Keeps the texts for the error lines that OnContinue shows later. The controls are looked up, so
// the window must already exist.
void CRedeemBoxWnd::SetTexts(const RedeemBoxTexts& texts) {
    texts_ = texts;
    CControl* edit = Find(L"edit_email");
    // Only the Edit and RichEdit kinds are cast to CEdit. A field of any other kind gets no
    // placeholder.
    if (edit && (edit->Kind() == ControlKind::Edit || edit->Kind() == ControlKind::RichEdit)) {
        static_cast<CEdit*>(edit)->SetTipValue(texts.emailAddress);
    }
    if (CControl* tip = Find(L"lbl_tip")) {
        tip->SetText(texts.tip);
        tip->SetAttribute(L"align", L"left");
    }
}

void CRedeemBoxWnd::OnClick(TNotify& notify) {
    const std::wstring name = notify.sender ? notify.sender->GetName() : std::wstring();
    if (name == L"btn_ok") {
        OnContinue();
    } else if (name == L"btn_cancel") {
        EndWith(kBoxResultCancel);
    } else if (name == L"btn_close") {
        EndWith(kBoxResultClose);
    }
}

void CRedeemBoxWnd::OnContinue() {
    const CControl* edit = Find(L"edit_email");
    // A missing field yields an empty address, so it is reported as empty.
    const std::string address = edit ? WideToUtf8(edit->GetText()) : std::string();
    // Each failing case shows its own text and returns, which keeps the box open for another try.
    switch (CEmailAddressCheck::Check(address)) {
    case EmailCheck::Empty:
        ShowError(texts_.inputEmail);
        return;
    case EmailCheck::Malformed:
        ShowError(texts_.inputCorrectEmail);
        return;
    case EmailCheck::TooLong:
        ShowError(texts_.lessThanFifty);
        return;
    case EmailCheck::Valid:
        break;
    }
    if (CControl* error = Find(L"lbl_error_tip")) {
        error->SetVisible(false);
    }
    // An empty consent callback counts as not ticked, so the consent box is asked.
    if (!agreeSelected_ || !agreeSelected_()) {
        // Hides this box while the consent box is up.
        ShowWindow(false);
        // Without the callback the answer is kBoxResultOutside, which is not Ok, so the box ends
        // as Cancel.
        const int answer = askPrivacy_ ? askPrivacy_() : kBoxResultOutside;
        // Any answer other than Ok ends the box as Cancel, and the address is not stored.
        if (answer != kBoxResultOk) {
            EndWith(kBoxResultCancel);
            return;
        }
    }
    // The address is stored only once it has passed the check and consent is given.
    manager_.SetRedeemEmail(address);
    EndWith(kBoxResultOk);
}

// The error line and the tip share the space under the field, so showing one hides the other.
void CRedeemBoxWnd::ShowError(const std::wstring& text) {
    if (CControl* error = Find(L"lbl_error_tip")) {
        error->SetText(text);
        error->SetVisible(true);
    }
    if (CControl* tip = Find(L"lbl_tip")) {
        tip->SetVisible(false);
    }
}

void CRedeemBoxWnd::ShowTip() {
    if (CControl* error = Find(L"lbl_error_tip")) {
        error->SetVisible(false);
    }
    if (CControl* tip = Find(L"lbl_tip")) {
        tip->SetVisible(true);
    }
}
