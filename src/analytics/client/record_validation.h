// The rules event names, property keys and string values must follow.
#pragma once

#include <string_view>

namespace qm_analytics {

// A name of 1-100 bytes: a letter, "$" or "_", then letters, digits, "$" or "_".
// On failure writes "The <label> is empty or too long, max length is 100" or
// "The <label> need to be a valid variable name." to standard error (no line end).
bool IsValidVariableName(std::string_view label, std::string_view text);

// Well-formed UTF-8 whose only control characters are TAB, LF and CR (DEL is
// refused too); overlong forms, surrogates and units cut off by the end fail.
bool IsValidUtf8(std::string_view text);

} // namespace qm_analytics
