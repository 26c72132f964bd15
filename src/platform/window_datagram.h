// The datagram that carries a window message between processes:
// magic "ZELM", version 1, target handle, message, wParam, lParam, then for
// WM_COPYDATA its tag and payload. All fields little-endian.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/message_types.h"

struct WindowDatagram {
    HWND hwnd = 0;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    ULONG_PTR copyDataTag = 0;
    std::string copyData; // only for WM_COPYDATA
};

class CWindowDatagram {
public:
    static constexpr std::uint32_t kMagic = 0x4D4C455A; // "ZELM"
    static constexpr std::uint32_t kVersion = 1;
    static constexpr std::size_t kHeaderSize = 52;
    static constexpr std::size_t kMaxPayload = 64 * 1024;

    static std::string Encode(const WindowDatagram& datagram);

    // Nothing for anything malformed: short or long, wrong magic or version, a
    // payload length that does not match, a payload on a message other than
    // WM_COPYDATA, WM_QUIT (no other process may end the loop), or a target
    // handle other than expectedHwnd.
    static std::optional<WindowDatagram> Decode(const std::string& bytes, HWND expectedHwnd);
};
