// A check box: a button with a selected state, drawn with selectedimage
// when selected. A click toggles the state and sends "click".
#pragma once

#include "ui/toolkit/control.h"

class CCheckBox : public CControl {
public:
    using CControl::CControl;
    ControlKind Kind() const override { return ControlKind::CheckBox; }
    bool SetAttribute(const std::wstring& name, const std::wstring& value) override;

    bool IsSelected() const { return selected_; }
    // With notify, a "selectchanged" notification follows a change.
    void Selected(bool selected, bool notify = true);

private:
    bool selected_ = false;
};
