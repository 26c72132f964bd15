// The progress bar's range, value and fore image.
#include "ui/toolkit/progress.h"

#include "ui/toolkit/attribute_values.h"

bool CProgress::SetAttribute(const std::wstring& name, const std::wstring& value) {
    // All three names share one path: a value that is not an integer is reported and leaves min,
    // max and value unchanged.
    if (name == L"min" || name == L"max" || name == L"value") {
        int number = 0;
        if (!ParseIntValue(value, number)) {
            ReportBadValue(name, value);
            return false;
        }
        if (name == L"min") {
            min_ = number;
        } else if (name == L"max") {
            max_ = number;
        }
        // After a new min or max, the current value is clamped again through SetValue. For
        // example, value 80 with max set to 50 becomes 50.
        SetValue(name == L"value" ? number : value_);
        // This change is signalled even when SetValue found the value unchanged, because the range
        // itself may have moved.
        Changed(ControlChange::Value);
        return true;
    }
    if (name == L"hor") {
        horizontal_ = ParseBoolValue(value);
        Changed(ControlChange::Look);
        return true;
    }
    if (name == L"foreimage") {
        SkinImage image;
        if (!ParseSkinImage(value, image)) {
            ReportBadValue(name, value);
            return false;
        }
        foreImage_ = image;
        Changed(ControlChange::Look);
        return true;
    }
    return CControl::SetAttribute(name, value);
}

void CProgress::SetValue(int value) {
    // A range given upside down (max below min) pins the value to min.
    if (value > max_) {
        value = max_;
    }
    if (value < min_) {
        value = min_;
    }
    // An unchanged value returns without signalling a change.
    if (value == value_) {
        return;
    }
    value_ = value;
    Changed(ControlChange::Value);
}
