// A single-line edit with a grey placeholder (tipvalue).
#pragma once

#include "ui/toolkit/control.h"

class CEdit : public CControl {
public:
    using CControl::CControl;
    ControlKind Kind() const override { return ControlKind::Edit; }
    bool SetAttribute(const std::wstring& name, const std::wstring& value) override;

    const std::wstring& GetTipValue() const { return tipValue_; }
    void SetTipValue(const std::wstring& text);
    ArgbColour GetTipValueColour() const { return tipValueColour_; }
    bool IsReadOnly() const { return readOnly_; }
    void SetReadOnly(bool readOnly);
    ArgbColour GetNativeBkColour() const { return nativeBkColour_; }

    // The widget layer reports the user's typing: the text is stored and
    // "textchanged" sent.
    void OnUserEdited(const std::wstring& text);

private:
    std::wstring tipValue_;
    ArgbColour tipValueColour_ = 0xFFA0A0A0;
    bool readOnly_ = false;
    ArgbColour nativeBkColour_ = 0;
};
