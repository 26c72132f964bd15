// Reading installer event datagrams for the run's windows.
#include "app/installer_event_text.h"

#include <cstdint>

#include "common/simple_log.h"
#include "common/window_probes.h"
#include "platform/text_convert.h"
#include "platform/window_manager.h"

namespace {
// The limit is counted in decoded characters, not in the datagram's bytes.
constexpr std::size_t kMaxInstallerEventChars = 256;
}

std::optional<std::wstring> ReadInstallerEventText(LPARAM lParam) {
    // The lParam of WM_COPYDATA carries the structure's address; a null structure or payload
    // yields nothing.
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(static_cast<std::intptr_t>(lParam));
    if (data == nullptr || data->lpData == nullptr) {
        return std::nullopt;
    }
    // All cbData bytes are decoded as UTF-16LE, and the length is checked only afterwards, so an
    // oversized payload is decoded before it is rejected.
    std::wstring text = Utf16LeToWide(static_cast<const std::uint8_t*>(data->lpData), data->cbData);
    if (text.size() > kMaxInstallerEventChars) {
        Log(2, "[WARN] installer event ignored, length=[%zu].", text.size());
        return std::nullopt;
    }
    Log(3, "[INFO] receive installer event=[%s].", WideToUtf8(text).c_str());
    return text;
}
