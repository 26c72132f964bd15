// The multi-line edit's own attributes.
#include "ui/toolkit/rich_edit.h"

#include "ui/toolkit/attribute_values.h"

bool CRichEdit::SetAttribute(const std::wstring& name, const std::wstring& value) {
    if (name == L"multiline" || name == L"wantreturn") {
        (name == L"multiline" ? multiLine_ : wantReturn_) = ParseBoolValue(value);
        Changed(ControlChange::Look);
        return true;
    }
    return CEdit::SetAttribute(name, value);
}
