// A text or image label; drawn by the toolkit, transparent to keyboard focus.
#pragma once

#include "ui/toolkit/control.h"

class CLabel : public CControl {
public:
    using CControl::CControl;
    ControlKind Kind() const override { return ControlKind::Label; }
};
