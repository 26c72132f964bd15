// The single-line edit: placeholder, read-only state and the user's typing.
#include "ui/toolkit/edit.h"

#include "ui/toolkit/attribute_values.h"
#include "ui/toolkit/paint_manager.h"

// Only tipvalue, readonly, tipvaluecolor and nativebkcolor are handled here; any other name goes
// to the base, which also handles unknown names.
bool CEdit::SetAttribute(const std::wstring& name, const std::wstring& value) {
    if (name == L"tipvalue") {
        SetTipValue(value);
        return true;
    }
    if (name == L"readonly") {
        SetReadOnly(ParseBoolValue(value));
        return true;
    }
    // Both colour attributes share one parse, report and Look path through a pointer to their
    // field; null means the name is neither of them.
    ArgbColour* colour = name == L"tipvaluecolor"   ? &tipValueColour_
                         : name == L"nativebkcolor" ? &nativeBkColour_
                                                    : nullptr;
    if (colour != nullptr) {
        if (!ParseColour(value, *colour)) {
            ReportBadValue(name, value);
            return false;
        }
        Changed(ControlChange::Look);
        return true;
    }
    return CControl::SetAttribute(name, value);
}

void CEdit::SetTipValue(const std::wstring& text) {
    // An equal text returns early, so the host gets no Text change for a call that changes
    // nothing.
    if (text == tipValue_) {
        return;
    }
    tipValue_ = text;
    Changed(ControlChange::Text);
}

void CEdit::SetReadOnly(bool readOnly) {
    if (readOnly == readOnly_) {
        return;
    }
    readOnly_ = readOnly;
    Changed(ControlChange::Look);
}

// A report of the text already stored, such as the widget echoing a text set through SetText,
// sends no textchanged.
void CEdit::OnUserEdited(const std::wstring& text) {
    if (text == GetText()) {
        return;
    }
    // StoreText reports no change, since the widget already shows the text; textchanged goes out
    // only once the control is bound to a manager.
    StoreText(text);
    if (GetManager() != nullptr) {
        GetManager()->SendNotify(this, kNotifyTextChanged);
    }
}
