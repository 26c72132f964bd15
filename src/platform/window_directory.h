// The runtime folder's window directory: "<runtime>/win/<HEX>.sock" (a datagram
// socket, mode 0600) and "<HEX>.meta" (pid, class, title) for every window, and
// the machine-wide handle counter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/message_types.h"

struct WindowMeta {
    HWND hwnd = 0;
    std::uint32_t pid = 0;
    std::wstring className;
    std::wstring title;
};

class CWindowDirectory {
public:
    // "<runtime>/win/", created private; empty when unavailable.
    static std::string Folder();

    // A new handle from the machine-wide counter, skipping handles still in use;
    // 0 when the folder is unavailable.
    static HWND AllocateHandle();

    static std::string SocketPath(HWND hwnd);
    static std::string MetaPath(HWND hwnd);
    static std::string HandleText(HWND hwnd); // upper-case hexadecimal
    static HWND ParseHandleText(const std::string& text); // hex, optional 0x; 0 when invalid

    static bool WriteMeta(const WindowMeta& meta);
    static std::optional<WindowMeta> ReadMeta(HWND hwnd);
    static std::vector<WindowMeta> ListMetas();
    static void Remove(HWND hwnd);

    // True when the owner process lives and its socket accepts a connection.
    static bool IsAlive(const WindowMeta& meta);

    // Sends one datagram to the window's socket (waits at most a second when its queue is full).
    static bool Send(HWND hwnd, const std::string& datagram);
};
