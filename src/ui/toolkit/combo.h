// A drop-down list. Items are list labels; the user's choice sends "itemselect".
#pragma once

#include <memory>
#include <vector>

#include "ui/toolkit/control.h"
#include "ui/toolkit/list_label.h"

class CCombo : public CControl {
public:
    using CControl::CControl;
    ControlKind Kind() const override { return ControlKind::Combo; }
    bool SetAttribute(const std::wstring& name, const std::wstring& value) override;

    void RemoveAll();
    bool Add(std::unique_ptr<CListLabel> item);
    int GetCount() const { return static_cast<int>(items_.size()); }
    CListLabel* GetItemAt(int index) const;
    bool RemoveAt(int index);
    int GetCurSel() const { return curSel_; }
    // Selects without a notification; -1 clears. False for an index out of range.
    bool SelectItem(int index);
    // The widget layer reports the user's choice: selected, then "itemselect".
    void OnUserSelected(int index);

    UiSize GetDropBoxSize() const { return dropBoxSize_; }
    void SetDropBoxSize(UiSize size);
    ArgbColour GetHotItemBkColour() const { return hotItemBk_; }
    void SetHotItemBkColour(ArgbColour colour);
    ArgbColour GetSelectedItemBkColour() const { return selectedItemBk_; }
    void SetSelectedItemBkColour(ArgbColour colour);
    const UiRect& GetItemTextPadding() const { return itemTextPadding_; }

private:
    std::vector<std::unique_ptr<CListLabel>> items_;
    int curSel_ = -1;
    UiSize dropBoxSize_;
    ArgbColour hotItemBk_ = 0;
    ArgbColour selectedItemBk_ = 0;
    UiRect itemTextPadding_;
};
