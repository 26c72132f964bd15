// The desktop session of the UI thread: toolkit start-up and the start-up
// failure message box.
#pragma once

#include <string>

// Starts the UI toolkit on the calling thread; false when there is no usable display.
bool InitUiToolkit();

// A modal error box with no owner; on standard error when there is no display.
void ShowStartupErrorBox(const std::wstring& text, const std::wstring& caption);

// Calls handler on the loop's thread when SIGINT, SIGTERM or SIGHUP arrives.
void SetTerminationHandler(void (*handler)());
