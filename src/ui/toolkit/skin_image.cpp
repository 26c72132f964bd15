// Image attribute values: a bare file name or key='value' pairs.
#include "ui/toolkit/skin_image.h"

#include "ui/toolkit/attribute_values.h"

namespace {

bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n';
}

// Applies one pair. It returns false only for a bad res, corner or dest, which makes
// ParseSkinImage reject the whole value; file and restype accept any text.
bool ApplyPair(std::wstring_view key, std::wstring_view value, SkinImage& image) {
    if (key == L"file") {
        image.file = std::wstring(value);
    } else if (key == L"res") {
        int id = 0;
        // Only positive ids are taken, because 0 means no resource.
        if (!ParseIntValue(value, id) || id <= 0) {
            return false;
        }
        image.resId = id;
    } else if (key == L"restype") {
        image.resType = std::wstring(value);
    } else if (key == L"corner") {
        // All corner margins must be non-negative; dest may hold any numbers.
        if (!ParseUiRect(value, image.corner) || image.corner.left < 0 || image.corner.top < 0 ||
            image.corner.right < 0 || image.corner.bottom < 0) {
            return false;
        }
    } else if (key == L"dest") {
        if (!ParseUiRect(value, image.dest)) {
            return false;
        }
        image.hasDest = true;
    }
    // Other keys (source, mask, fade ...) have no effect here.
    return true;
}

} // namespace

bool ParseSkinImage(std::wstring_view value, SkinImage& image) {
    std::size_t begin = 0;
    std::size_t end = value.size();
    while (begin < end && IsBlank(value[begin])) {
        ++begin;
    }
    while (end > begin && IsBlank(value[end - 1])) {
        --end;
    }
    value = value.substr(begin, end - begin);
    SkinImage parsed;
    // Without an '=' the trimmed value is a bare file name, with inner spaces and quotes kept; an
    // empty value gives an empty image and true.
    if (value.find(L'=') == std::wstring_view::npos) {
        parsed.file = std::wstring(value);
        image = parsed;
        return true;
    }
    std::size_t at = 0;
    while (at < value.size()) {
        if (IsBlank(value[at])) {
            ++at;
            continue;
        }
        const std::size_t equals = value.find(L'=', at);
        if (equals == std::wstring_view::npos) {
            image = SkinImage();
            return false;
        }
        std::wstring_view key = value.substr(at, equals - at);
        while (!key.empty() && IsBlank(key.back())) {
            key.remove_suffix(1);
        }
        // A key is required, and a quote must follow '=' directly: "file= 'a.png'" fails because
        // the blank is not a quote.
        if (key.empty() || equals + 1 >= value.size()) {
            image = SkinImage();
            return false;
        }
        const wchar_t quote = value[equals + 1];
        if (quote != L'\'' && quote != L'"') {
            image = SkinImage();
            return false;
        }
        // The value ends at the next matching quote, so it may contain blanks and the other quote
        // character, but not its own.
        const std::size_t close = value.find(quote, equals + 2);
        if (close == std::wstring_view::npos || !ApplyPair(key, value.substr(equals + 2, close - equals - 2), parsed)) {
            image = SkinImage();
            return false;
        }
        at = close + 1;
        // A pair must be followed by a blank or the end, so "file='a'res='1'" fails.
        if (at < value.size() && !IsBlank(value[at])) {
            image = SkinImage();
            return false;
        }
    }
    // A resource without restype defaults to PNG. For example, "res='101'" gives resId 101 and
    // resType PNG.
    if (parsed.resId != 0 && parsed.resType.empty()) {
        parsed.resType = L"PNG";
    }
    // image receives only a complete parse; every failure above resets it to an empty SkinImage.
    image = parsed;
    return true;
}
