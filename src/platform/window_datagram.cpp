// Encoding and strict decoding of cross-process window messages.
#include "platform/window_datagram.h"

namespace {

void PutU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
}

void PutU64(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) {
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
}

// Starts at the highest byte and shifts left, so the first byte in the text ends up least
// significant. The caller must ensure that offset + bytes does not exceed the size.
std::uint64_t GetLe(const std::string& in, std::size_t offset, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        v = (v << 8) | static_cast<unsigned char>(in[offset + static_cast<std::size_t>(i)]);
    }
    return v;
}

} // namespace

// The layout is magic at 0, version at 4, hwnd at 8, message at 16, a zero word at 20, wParam at
// 24, lParam at 32, tag at 40 and payload length at 48. The payload starts at kHeaderSize (52).
std::string CWindowDatagram::Encode(const WindowDatagram& datagram) {
    std::string out;
    out.reserve(kHeaderSize + datagram.copyData.size());
    PutU32(out, kMagic);
    PutU32(out, kVersion);
    PutU64(out, datagram.hwnd);
    PutU32(out, datagram.message);
    PutU32(out, 0);
    PutU64(out, datagram.wParam);
    PutU64(out, static_cast<std::uint64_t>(datagram.lParam));
    PutU64(out, datagram.copyDataTag);
    PutU32(out, static_cast<std::uint32_t>(datagram.copyData.size()));
    out += datagram.copyData;
    return out;
}

std::optional<WindowDatagram> CWindowDatagram::Decode(const std::string& bytes, HWND expectedHwnd) {
    // Checking the size first keeps every fixed-offset read below within the 52 header bytes.
    if (bytes.size() < kHeaderSize || bytes.size() > kHeaderSize + kMaxPayload) {
        return std::nullopt;
    }
    if (GetLe(bytes, 0, 4) != kMagic || GetLe(bytes, 4, 4) != kVersion) {
        return std::nullopt;
    }
    WindowDatagram d;
    d.hwnd = GetLe(bytes, 8, 8);
    d.message = static_cast<UINT>(GetLe(bytes, 16, 4));
    d.wParam = GetLe(bytes, 24, 8);
    d.lParam = static_cast<LPARAM>(GetLe(bytes, 32, 8));
    d.copyDataTag = GetLe(bytes, 40, 8);
    const std::uint64_t length = GetLe(bytes, 48, 4);
    // The length field must equal exactly the number of bytes after the header, so a datagram that
    // is truncated or has trailing bytes is refused.
    if (d.hwnd == 0 || d.hwnd != expectedHwnd || length != bytes.size() - kHeaderSize || d.message == WM_QUIT) {
        return std::nullopt;
    }
    if (length > 0 && d.message != WM_COPYDATA) {
        return std::nullopt;
    }
    if (d.message == WM_COPYDATA) {
        d.copyData = bytes.substr(kHeaderSize);
        d.lParam = 0; // a pointer from another process means nothing here
    }
    return d;
}
