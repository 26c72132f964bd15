// Finding and activating the installer's window from another instance.
#pragma once

#include <string>

// The window class of every installer main window.
inline constexpr wchar_t kMainWindowClass[] = L"ZEL";

// Finds the window of class "ZEL" with the title and asks it to restore itself
// and come to the front. Nothing happens when there is no such window.
bool ActivatePreviousInstance(const std::wstring& title);
