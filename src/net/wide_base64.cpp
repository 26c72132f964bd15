// Base64 of wide texts through their UTF-8 bytes.
#include "net/wide_base64.h"

#include "net/base64.h"
#include "platform/text_convert.h"

std::wstring Base64EncodeWide(const std::wstring& text) {
    return Utf8ToWide(Base64Encode(WideToUtf8(text)));
}
