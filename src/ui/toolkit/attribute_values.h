// Parsers for the value forms of layout attributes. Each returns false and
// leaves its output untouched when the text does not have the form.
#pragma once

#include <string_view>

#include "ui/toolkit/ui_types.h"

// Geometry values are held within what the display can address, so that the
// sums and differences the layout and the painter make of them cannot overflow.
constexpr int kMaxCoordinate = 32767;
// value brought into -kMaxCoordinate..kMaxCoordinate.
int ClampCoordinate(int value);

// "l,t,r,b": exactly four integers, each clamped with ClampCoordinate.
bool ParseUiRect(std::wstring_view value, UiRect& rect);
// "w,h", clamped likewise.
bool ParseUiSize(std::wstring_view value, UiSize& size);
// "x,y", clamped likewise.
bool ParseUiPoint(std::wstring_view value, UiPoint& point);
// "#aarrggbb" or "#rrggbb" (opaque). A value without "#" is refused.
bool ParseColour(std::wstring_view value, ArgbColour& colour);
// "true" is true; anything else is false.
bool ParseBoolValue(std::wstring_view value);
// A decimal integer, optionally signed.
bool ParseIntValue(std::wstring_view value, int& number);
