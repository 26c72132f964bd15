// The base control: common attributes, state and the tree.
#include "ui/toolkit/control.h"

#include "ui/toolkit/attribute_values.h"
#include "ui/toolkit/paint_manager.h"
#include "ui/toolkit/skin_faults.h"

namespace {

// An image attribute of the look; null for other names.
SkinImage* StateImage(ControlLook& look, const std::wstring& name) {
    // Returning a pointer into the look lets SetAttribute parse into a temporary and assign only
    // on success.
    if (name == L"normalimage") {
        return &look.normalImage;
    }
    if (name == L"hotimage") {
        return &look.hotImage;
    }
    if (name == L"pushedimage") {
        return &look.pushedImage;
    }
    if (name == L"focusedimage") {
        return &look.focusedImage;
    }
    if (name == L"disabledimage") {
        return &look.disabledImage;
    }
    if (name == L"selectedimage") {
        return &look.selectedImage;
    }
    if (name == L"selectedhotimage") {
        return &look.selectedHotImage;
    }
    if (name == L"bkimage") {
        return &look.bkimage;
    }
    return nullptr;
}

} // namespace

CControl::CControl(std::wstring elementName) : elementName_(std::move(elementName)) {}

CControl::~CControl() {
    // Children go first, so the host drops their widgets before this one's.
    while (!children_.empty()) {
        children_.pop_back();
    }
    // The manager hears of this control's removal only after all its children have been destroyed.
    if (manager_ != nullptr) {
        manager_->OnControlRemoved(*this);
    }
}

void CControl::ReportBadValue(const std::wstring& name, const std::wstring& value) const {
    // The location names the element and, if set, the control's name: element Button named ok is
    // reported as Button 'ok'.
    std::wstring where = elementName_;
    if (!name_.empty()) {
        where += L" '" + name_ + L"'";
    }
    CSkinFaults::Report(where, L"bad value '" + value + L"' for " + name);
}

bool CControl::SetAttribute(const std::wstring& name, const std::wstring& value) {
    bool ok = true;
    ControlChange change = ControlChange::Look;
    // These branches return at once. text, tooltip, visible and enabled raise their own change
    // through their setters, while name, userdata and mouse raise none.
    if (name == L"name") {
        name_ = value;
        return true;
    } else if (name == L"text") {
        SetText(value);
        return true;
    } else if (name == L"tooltip") {
        SetToolTip(value);
        return true;
    } else if (name == L"userdata") {
        userData_ = value;
        return true;
    } else if (name == L"visible") {
        // The boolean attributes accept any value: only "true" sets them, and none is ever
        // reported as bad.
        SetVisible(ParseBoolValue(value));
        return true;
    } else if (name == L"enabled") {
        SetEnabled(ParseBoolValue(value));
        return true;
    } else if (name == L"mouse") {
        mouse_ = ParseBoolValue(value);
        return true;
    } else if (name == L"float") {
        float_ = ParseBoolValue(value);
        change = ControlChange::Geometry;
    } else if (name == L"pos") {
        UiRect rect;
        ok = ParseUiRect(value, rect);
        if (ok) {
            // "10,20,110,50" gives width 100 and height 30, while "10,20,0,0" keeps the earlier
            // width and height. A bad value leaves fixedPos_ as it was, since the parser writes
            // only the local rect.
            fixedPos_ = rect;
            // An explicit right/bottom gives the size; 0 leaves width/height to say it.
            if (rect.right > rect.left) {
                fixedWidth_ = rect.right - rect.left;
            }
            if (rect.bottom > rect.top) {
                fixedHeight_ = rect.bottom - rect.top;
            }
            change = ControlChange::Geometry;
        }
    } else if (name == L"width" || name == L"height") {
        int number = 0;
        // Negative or non-numeric sizes are refused and reported, and large ones are clamped, so
        // 50000 becomes 32767.
        ok = ParseIntValue(value, number) && number >= 0;
        if (ok) {
            (name == L"width" ? fixedWidth_ : fixedHeight_) = ClampCoordinate(number);
            change = ControlChange::Geometry;
        }
    } else if (name == L"bkcolor") {
        ok = ParseColour(value, look_.bkcolor);
    } else if (name == L"bordercolor") {
        ok = ParseColour(value, look_.borderColour);
    } else if (name == L"textcolor") {
        ok = ParseColour(value, look_.textColour);
    } else if (name == L"disabledtextcolor") {
        ok = ParseColour(value, look_.disabledTextColour);
    } else if (name == L"bordersize") {
        int size = 0;
        ok = ParseIntValue(value, size) && size >= 0;
        if (ok) {
            look_.borderSize = ClampCoordinate(size);
        }
    } else if (name == L"font") {
        int id = 0;
        // -1 is the lowest accepted font id; -2 is reported as bad.
        ok = ParseIntValue(value, id) && id >= -1;
        if (ok) {
            look_.fontId = id;
        }
    } else if (name == L"textpadding") {
        ok = ParseUiRect(value, look_.textPadding);
    } else if (name == L"align") {
        // Alignment names, like cursor names, must match exactly and in lower case. Anything else
        // is reported and leaves the look unchanged.
        if (value == L"left") {
            look_.align = TextAlign::Left;
        } else if (value == L"center") {
            look_.align = TextAlign::Center;
        } else if (value == L"right") {
            look_.align = TextAlign::Right;
        } else {
            ok = false;
        }
    } else if (name == L"showhtml") {
        look_.showHtml = ParseBoolValue(value);
    } else if (name == L"wordbreak") {
        look_.wordBreak = ParseBoolValue(value);
    } else if (name == L"cursor") {
        if (value == L"hand") {
            look_.cursor = CursorKind::Hand;
        } else if (value == L"arrow") {
            look_.cursor = CursorKind::Arrow;
        } else {
            ok = false;
        }
    } else if (SkinImage* image = StateImage(look_, name)) {
        // The value is parsed into a temporary, so a bad image value keeps the image already set.
        SkinImage parsed;
        ok = ParseSkinImage(value, parsed);
        if (ok) {
            *image = parsed;
        }
    } else {
        return false; // not an attribute of this kind: no effect
    }
    // On failure nothing changes and no change is raised. On success, float, pos, width and height
    // raise Geometry, and the rest raise Look.
    if (!ok) {
        ReportBadValue(name, value);
        return false;
    }
    Changed(change);
    return true;
}

void CControl::SetText(const std::wstring& text) {
    // Equal text raises no change; the tooltip, visibility and enabled setters use the same guard.
    if (text == text_) {
        return;
    }
    text_ = text;
    Changed(ControlChange::Text);
}

bool CControl::IsVisibleInTree() const {
    // The walk goes from this control up through its parents, so one hidden ancestor makes the
    // control count as hidden.
    for (const CControl* control = this; control != nullptr; control = control->parent_) {
        if (!control->visible_) {
            return false;
        }
    }
    return true;
}

void CControl::SetVisible(bool visible) {
    if (visible == visible_) {
        return;
    }
    visible_ = visible;
    Changed(ControlChange::Visibility);
}

void CControl::SetEnabled(bool enabled) {
    if (enabled == enabled_) {
        return;
    }
    enabled_ = enabled;
    Changed(ControlChange::Enabled);
}

void CControl::SetFixedXY(UiPoint xy) {
    // The old size is measured before the move so it is kept: pos 10,20,110,50 moved to 200,0
    // becomes 200,0,300,30. When right is not beyond left, right stays as it was.
    const int width = fixedPos_.right - fixedPos_.left;
    const int height = fixedPos_.bottom - fixedPos_.top;
    fixedPos_.left = ClampCoordinate(xy.x);
    fixedPos_.top = ClampCoordinate(xy.y);
    if (width > 0) {
        // The moved edge is clamped too, so a control of width 100 moved to x 32700 ends at 32767
        // and shrinks to 67.
        fixedPos_.right = ClampCoordinate(fixedPos_.left + width);
    }
    if (height > 0) {
        fixedPos_.bottom = ClampCoordinate(fixedPos_.top + height);
    }
    Changed(ControlChange::Geometry);
}

void CControl::SetFixedWidth(int width) {
    // A negative size is ignored without a report.
    if (width < 0) {
        return;
    }
    fixedWidth_ = ClampCoordinate(width);
    Changed(ControlChange::Geometry);
}

void CControl::SetFixedHeight(int height) {
    if (height < 0) {
        return;
    }
    fixedHeight_ = ClampCoordinate(height);
    Changed(ControlChange::Geometry);
}

void CControl::SetBkImage(const std::wstring& imageValue) {
    // This goes through SetAttribute, so the value is parsed like a skin bkimage and a bad one is
    // reported.
    SetAttribute(L"bkimage", imageValue);
}

void CControl::SetTextColour(ArgbColour colour) {
    look_.textColour = colour;
    Changed(ControlChange::Look);
}

void CControl::SetToolTip(const std::wstring& text) {
    if (text == toolTip_) {
        return;
    }
    toolTip_ = text;
    Changed(ControlChange::Look);
}

void CControl::SetFocus() {
    // No focus state is kept here; this only raises a Focus change.
    Changed(ControlChange::Focus);
}

bool CControl::AddChild(std::unique_ptr<CControl> child) {
    // A null child is refused, and so is any child of a control whose CanHaveChildren is false.
    if (!child || !CanHaveChildren()) {
        return false;
    }
    // The parent link is set first. If a manager is attached, it is pushed down the new subtree
    // before the Geometry change is reported. Otherwise the child stays silent until SetManager
    // reaches it.
    child->parent_ = this;
    CControl* added = child.get();
    children_.push_back(std::move(child));
    if (manager_ != nullptr) {
        added->SetManager(manager_);
        manager_->OnControlChanged(*added, ControlChange::Geometry);
    }
    return true;
}

void CControl::SetManager(CPaintManager* manager) {
    manager_ = manager;
    for (const auto& child : children_) {
        child->SetManager(manager);
    }
}

void CControl::Changed(ControlChange change) {
    // Changes made before a manager is attached are dropped, not kept for later.
    if (manager_ != nullptr) {
        manager_->OnControlChanged(*this, change);
    }
}
