// A push button (also the text-only link buttons); "click" on activation.
#pragma once

#include "ui/toolkit/control.h"

class CButton : public CControl {
public:
    using CControl::CControl;
    ControlKind Kind() const override { return ControlKind::Button; }
};
