// Parsers for the value forms of layout attributes. Each returns false and
// leaves its output untouched when the text does not have the form.
#pragma once

#include <string_view>

#include "ui/toolkit/ui_types.h"

// "l,t,r,b": exactly four integers.
bool ParseUiRect(std::wstring_view value, UiRect& rect);
// "w,h".
bool ParseUiSize(std::wstring_view value, UiSize& size);
// "x,y".
bool ParseUiPoint(std::wstring_view value, UiPoint& point);
// "#aarrggbb" or "#rrggbb" (opaque). A value without "#" is refused.
bool ParseColour(std::wstring_view value, ArgbColour& colour);
// "true" is true; anything else is false.
bool ParseBoolValue(std::wstring_view value);
// A decimal integer, optionally signed.
bool ParseIntValue(std::wstring_view value, int& number);
