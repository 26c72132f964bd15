// Container, VerticalLayout and HorizontalLayout: groups whose children are
// placed absolutely (float) inside them.
#pragma once

#include "ui/toolkit/control.h"

class CContainer : public CControl {
public:
    using CControl::CControl;
    ControlKind Kind() const override { return ControlKind::Container; }
    bool CanHaveChildren() const override { return true; }
};
