// The text of an installer event datagram (WM_COPYDATA) that product installers
// send to the run's window.
#pragma once

#include <optional>
#include <string>

#include "platform/message_types.h"

// The event text carried by a WM_COPYDATA lParam, logged; nothing when the data
// is missing or longer than an installer event may be (also logged).
std::optional<std::wstring> ReadInstallerEventText(LPARAM lParam);
