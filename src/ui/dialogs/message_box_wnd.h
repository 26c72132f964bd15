// The message box: an icon by type, a title, a text and up to two stacked
// buttons, sized to its texts. Answers kBoxResultOk (btn_ok),
// kBoxResultCancel (btn_cancel) or kBoxResultClose (btn_close).
#pragma once

#include <string>

#include "ui/dialogs/dialog_wnd.h"

class CMessageBoxWnd : public CDialogWnd {
public:
    // type: kBox*. showClose: the close button is offered (never for kBoxPlain).
    CMessageBoxWnd(const std::wstring& title, const std::wstring& content, const std::wstring& okText,
                   const std::wstring& cancelText, int type, bool showClose);

    std::wstring GetWindowClassName() const override { return L"zel_messagebox"; }
    std::wstring GetSkinFile() override { return L"messagebox.xml"; }
    void InitWindow() override;
    void OnClick(TNotify& notify) override;

private:
    std::wstring title_;
    std::wstring content_;
    std::wstring okText_;
    std::wstring cancelText_;
    int type_;
    bool showClose_;
};
