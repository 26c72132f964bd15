// An item of a combo's list: a text with a fixed height.
#pragma once

#include "ui/toolkit/control.h"

class CListLabel : public CControl {
public:
    CListLabel() : CControl(L"ListLabelElement") {}
    ControlKind Kind() const override { return ControlKind::ListLabel; }
};
