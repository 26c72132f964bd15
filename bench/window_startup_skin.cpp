// Child of window_startup_bench: opens the main skin ("skin.xml" of the
// built-in archive) in a real window and, once its first frame is on the
// display, prints "frame <steady clock ns>" and waits to be ended.
#include <chrono>
#include <cstdio>
#include <span>

#include "platform/message_loop.h"
#include "platform/resource_table.h"
#include "ui/toolkit/skin_archive.h"
#include "ui/toolkit/window_base.h"

namespace {

class CStartupWindow : public CWindowBase {
public:
    std::wstring GetWindowClassName() const override { return L"zel_startup_bench"; }
    std::wstring GetSkinFile() override { return L"skin.xml"; }
    void OnFirstFrame() override {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        std::printf("frame %lld\n",
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
        std::fflush(stdout);
    }
};

} // namespace

int main() {
    const std::span<const std::uint8_t> skin = FindResource("ZIPRES", 133);
    if (skin.empty() || !CSkinArchive::SetCurrent(skin)) {
        std::fprintf(stderr, "no built-in skin archive\n");
        return 1;
    }
    CMessageLoop loop;
    CStartupWindow window;
    if (window.Create(0, L"startup", 0, 0) == 0) {
        std::fprintf(stderr, "the window was not created (no display?)\n");
        return 1;
    }
    window.CenterWindow();
    window.ShowWindow(true, true);
    return loop.Run(); // the benchmark ends the process
}
