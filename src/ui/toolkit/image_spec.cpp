// Image attribute values: a bare file name or key='value' pairs.
#include "ui/toolkit/image_spec.h"

#include "ui/toolkit/attribute_values.h"

namespace {

bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n';
}

// A res id must be positive and every corner side at least zero; dest also sets hasDest. Unknown
// keys are accepted and dropped.
bool ApplyPair(std::wstring_view key, std::wstring_view value, ImageSpec& spec) {
    if (key == L"file") {
        spec.file = std::wstring(value);
    } else if (key == L"res") {
        int id = 0;
        if (!ParseIntValue(value, id) || id <= 0) {
            return false;
        }
        spec.resId = id;
    } else if (key == L"restype") {
        spec.resType = std::wstring(value);
    } else if (key == L"corner") {
        if (!ParseUiRect(value, spec.corner) || spec.corner.left < 0 || spec.corner.top < 0 || spec.corner.right < 0 ||
            spec.corner.bottom < 0) {
            return false;
        }
    } else if (key == L"dest") {
        if (!ParseUiRect(value, spec.dest)) {
            return false;
        }
        spec.hasDest = true;
    }
    // Other keys (source, mask, fade ...) have no effect here.
    return true;
}

} // namespace

// On success spec is replaced by a fresh parse, so no field of its old value survives; on any
// failure it is reset to a default ImageSpec.
bool ParseImageSpec(std::wstring_view value, ImageSpec& spec) {
    std::size_t begin = 0;
    std::size_t end = value.size();
    while (begin < end && IsBlank(value[begin])) {
        ++begin;
    }
    while (end > begin && IsBlank(value[end - 1])) {
        --end;
    }
    value = value.substr(begin, end - begin);
    ImageSpec parsed;
    // Without any '=' the trimmed value is a file name: "  bk.png " gives file "bk.png", and an
    // empty value gives an empty file and succeeds.
    if (value.find(L'=') == std::wstring_view::npos) {
        parsed.file = std::wstring(value);
        spec = parsed;
        return true;
    }
    std::size_t at = 0;
    while (at < value.size()) {
        if (IsBlank(value[at])) {
            ++at;
            continue;
        }
        // The key runs to the next '='; blanks before the '=' are trimmed, but none may stand
        // between the '=' and the quote.
        const std::size_t equals = value.find(L'=', at);
        if (equals == std::wstring_view::npos) {
            spec = ImageSpec();
            return false;
        }
        std::wstring_view key = value.substr(at, equals - at);
        while (!key.empty() && IsBlank(key.back())) {
            key.remove_suffix(1);
        }
        if (key.empty() || equals + 1 >= value.size()) {
            spec = ImageSpec();
            return false;
        }
        // A value opens with ' or " right after the '=' and ends at the next same quote, so it may
        // hold the other quote but not its own: file='a.png' corner='2,2,2,2' parses.
        const wchar_t quote = value[equals + 1];
        if (quote != L'\'' && quote != L'"') {
            spec = ImageSpec();
            return false;
        }
        const std::size_t close = value.find(quote, equals + 2);
        if (close == std::wstring_view::npos || !ApplyPair(key, value.substr(equals + 2, close - equals - 2), parsed)) {
            spec = ImageSpec();
            return false;
        }
        // A closing quote must be followed by a blank or the end, so file='a.png'res='1' fails.
        at = close + 1;
        if (at < value.size() && !IsBlank(value[at])) {
            spec = ImageSpec();
            return false;
        }
    }
    // A res id given without restype gets PNG, which the image cache also assumes.
    if (parsed.resId != 0 && parsed.resType.empty()) {
        parsed.resType = L"PNG";
    }
    spec = parsed;
    return true;
}
