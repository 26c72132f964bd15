// Language texts that carry printf conversions ("%s is running", "%02d:%02d:%02d"):
// filled with the values in order, without handing the text to printf, so a
// translation whose conversions do not match the values can never read past
// them. Numbers take %d (with flags and width), texts %s; a mismatch shows the
// value as text, a conversion without a value shows nothing, "%%" is "%".
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>

class CTextTemplate {
public:
    struct Value {
        Value(int value) : isNumber(true), number(value) {}
        Value(const std::wstring& value) : text(value) {}
        Value(const wchar_t* value) : text(value) {}
        bool isNumber = false;
        long long number = 0;
        std::wstring text;
    };

    // The text filled, cut to maxChars characters.
    static std::wstring Fill(const std::wstring& format, std::initializer_list<Value> values, std::size_t maxChars);
};
