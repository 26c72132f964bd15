// The check box's selected state.
#include "ui/toolkit/check_box.h"

#include "ui/toolkit/attribute_values.h"
#include "ui/toolkit/paint_manager.h"

bool CCheckBox::SetAttribute(const std::wstring& name, const std::wstring& value) {
    if (name == L"selected") {
        // A skin value sets the state quietly, with no "selectchanged".
        Selected(ParseBoolValue(value), false);
        return true;
    }
    return CControl::SetAttribute(name, value);
}

void CCheckBox::Selected(bool selected, bool notify) {
    // Setting the current state again does nothing: no change is raised and no notification is
    // sent.
    if (selected == selected_) {
        return;
    }
    selected_ = selected;
    Changed(ControlChange::Value);
    // Before a manager is attached, only the state itself changes.
    if (notify && GetManager() != nullptr) {
        GetManager()->SendNotify(this, L"selectchanged");
    }
}
