// Window handles, message codes and message records shared by the message loop,
// the window manager and every window of the installer.
#pragma once

#include <cstdint>

using HWND = std::uint64_t; // 0 is the null handle
using UINT = std::uint32_t;
using WPARAM = std::uint64_t;
using LPARAM = std::int64_t;
using LRESULT = std::int64_t;
using UINT_PTR = std::uint64_t;
using ULONG_PTR = std::uint64_t;

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_COPYDATA = 0x004A;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

// Sent by another process (ActivatePreviousInstance) to ask a window to
// restore itself and come to the front; the owner turns it into a present/raise.
constexpr UINT WM_PLATFORM_ACTIVATE = 0x03FF;

// The record behind a WM_COPYDATA message; lParam points at it while the
// handler runs, and the data is only valid for that call.
struct COPYDATASTRUCT {
    ULONG_PTR dwData = 0;
    std::uint32_t cbData = 0;
    const void* lpData = nullptr;
};

// A window's message handler. Called on the thread that owns the window.
class IWindowHandler {
public:
    virtual ~IWindowHandler() = default;
    virtual LRESULT HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) = 0;
};
