// A multi-line edit (problem descriptions, message-box texts).
#pragma once

#include "ui/toolkit/edit.h"

// Adds two flags to the edit. Its own Kind still makes the painter leave the text drawing to the
// edit widget, as it does for a plain edit.
class CRichEdit : public CEdit {
public:
    using CEdit::CEdit;
    ControlKind Kind() const override { return ControlKind::RichEdit; }
    bool SetAttribute(const std::wstring& name, const std::wstring& value) override;

    bool IsMultiLine() const { return multiLine_; }
    bool WantsReturn() const { return wantReturn_; }

private:
    bool multiLine_ = true;
    bool wantReturn_ = false;
};
