// The desktop clipboard's text.
#pragma once

#include <string>

// The clipboard's text as UTF-8; empty when there is none or no display.
std::string GetClipboardText();
