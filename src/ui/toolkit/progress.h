// A horizontal (or vertical) progress bar drawn from bkimage and foreimage.
#pragma once

#include "ui/toolkit/control.h"

class CProgress : public CControl {
public:
    using CControl::CControl;
    ControlKind Kind() const override { return ControlKind::Progress; }
    bool SetAttribute(const std::wstring& name, const std::wstring& value) override;

    int GetMinValue() const { return min_; }
    int GetMaxValue() const { return max_; }
    int GetValue() const { return value_; }
    // Clamped to [min, max].
    void SetValue(int value);
    bool IsHorizontal() const { return horizontal_; }
    const SkinImage& GetForeImage() const { return foreImage_; }

private:
    int min_ = 0;
    int max_ = 100;
    int value_ = 0;
    bool horizontal_ = true;
    SkinImage foreImage_;
};
