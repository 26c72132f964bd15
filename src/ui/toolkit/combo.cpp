// The drop-down list's items and selection.
#include "ui/toolkit/combo.h"

#include "ui/toolkit/attribute_values.h"
#include "ui/toolkit/paint_manager.h"

bool CCombo::SetAttribute(const std::wstring& name, const std::wstring& value) {
    bool ok = true;
    if (name == L"itemtextpadding") {
        // Each parser writes its member only on success. A bad value keeps the previous setting,
        // is reported, and returns false with no Look change.
        ok = ParseUiRect(value, itemTextPadding_);
    } else if (name == L"dropboxsize") {
        ok = ParseUiSize(value, dropBoxSize_);
    } else if (name == L"itemhotbkcolor") {
        ok = ParseColour(value, hotItemBk_);
    } else if (name == L"itemselectedbkcolor") {
        ok = ParseColour(value, selectedItemBk_);
    } else {
        return CControl::SetAttribute(name, value);
    }
    if (!ok) {
        ReportBadValue(name, value);
        return false;
    }
    Changed(ControlChange::Look);
    return true;
}

void CCombo::RemoveAll() {
    // Clearing a list that is already empty and unselected raises no change.
    if (items_.empty() && curSel_ < 0) {
        return;
    }
    items_.clear();
    curSel_ = -1;
    Changed(ControlChange::Items);
}

bool CCombo::Add(std::unique_ptr<CListLabel> item) {
    // A null item is refused and nothing changes.
    if (!item) {
        return false;
    }
    items_.push_back(std::move(item));
    Changed(ControlChange::Items);
    return true;
}

CListLabel* CCombo::GetItemAt(int index) const {
    if (index < 0 || index >= GetCount()) {
        return nullptr;
    }
    return items_[static_cast<std::size_t>(index)].get();
}

bool CCombo::RemoveAt(int index) {
    if (index < 0 || index >= GetCount()) {
        return false;
    }
    items_.erase(items_.begin() + index);
    // The selection follows its item. With four items and selection 2, removing 0 moves it to 1,
    // removing 2 clears it to -1, and removing 3 leaves it at 2.
    if (curSel_ == index) {
        curSel_ = -1;
    } else if (curSel_ > index) {
        --curSel_;
    }
    Changed(ControlChange::Items);
    return true;
}

bool CCombo::SelectItem(int index) {
    // -1 is accepted and clears the selection. A Selection change is raised only when the index
    // differs, and no "itemselect" is sent.
    if (index < -1 || index >= GetCount()) {
        return false;
    }
    if (index != curSel_) {
        curSel_ = index;
        Changed(ControlChange::Selection);
    }
    return true;
}

void CCombo::OnUserSelected(int index) {
    if (index < 0 || index >= GetCount()) {
        return;
    }
    const int previous = curSel_;
    curSel_ = index; // the widget already shows it
    if (GetManager() != nullptr) {
        // wParam carries the new index and lParam the previous selection, which may be -1. Picking
        // the item that is already selected still notifies.
        GetManager()->SendNotify(this, kNotifyItemSelect, static_cast<WPARAM>(index), previous);
    }
}

void CCombo::SetDropBoxSize(UiSize size) {
    // These setters raise a Look change even when the value is the same.
    dropBoxSize_ = size;
    Changed(ControlChange::Look);
}

void CCombo::SetHotItemBkColour(ArgbColour colour) {
    hotItemBk_ = colour;
    Changed(ControlChange::Look);
}

void CCombo::SetSelectedItemBkColour(ArgbColour colour) {
    selectedItemBk_ = colour;
    Changed(ControlChange::Look);
}
