// A control notification as windows receive it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/message_types.h"

class CControl;

// Type names the windows react to.
inline constexpr const wchar_t* kNotifyClick = L"click";
inline constexpr const wchar_t* kNotifyItemSelect = L"itemselect";
inline constexpr const wchar_t* kNotifyTextChanged = L"textchanged";
inline constexpr const wchar_t* kNotifySetFocus = L"setfocus";
inline constexpr const wchar_t* kNotifyKillFocus = L"killfocus";
inline constexpr const wchar_t* kNotifyTimer = L"timer";

struct TNotify {
    std::wstring type;
    CControl* sender = nullptr;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::uint64_t timestamp = 0; // milliseconds of the monotonic clock
};

class INotifyListener {
public:
    virtual ~INotifyListener() = default;
    virtual void Notify(TNotify& notify) = 0;
};
