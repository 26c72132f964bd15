// zel-post: sends a window message to an installer window from a script.
//   zel-post HWND MSG WPARAM LPARAM
//   zel-post --copydata HWND TEXT
// HWND is the hexadecimal handle an installer receives after /ZELWIN=. MSG,
// WPARAM and LPARAM are decimal or 0x-prefixed hexadecimal. Exits 0 when the
// message was delivered to the window's socket, 1 when the window does not
// exist or cannot be reached, 2 on a usage error.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/text_convert.h"
#include "platform/window_directory.h"
#include "platform/window_manager.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: zel-post HWND MSG WPARAM LPARAM\n       zel-post --copydata HWND TEXT\n");
    return 2;
}

bool ParseNumber(const char* text, unsigned long long& value, bool allowNegative) {
    errno = 0;
    char* end = nullptr;
    if (allowNegative && text[0] == '-') {
        const long long v = std::strtoll(text, &end, 0);
        value = static_cast<unsigned long long>(v);
    } else {
        value = std::strtoull(text, &end, 0);
    }
    return errno == 0 && end != text && *end == '\0' && text[0] != '\0';
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--copydata") {
        const HWND hwnd = CWindowDirectory::ParseHandleText(argv[2]);
        if (hwnd == 0) {
            return Usage();
        }
        if (!IsWindow(hwnd)) {
            std::fprintf(stderr, "zel-post: no window %s\n", argv[2]);
            return 1;
        }
        const std::string payload = WideToUtf16Le(Utf8ToWide(argv[3]));
        if (!CWindowManager::Instance().SendCopyData(hwnd, 0, 0, payload)) {
            std::fprintf(stderr, "zel-post: cannot send to window %s\n", argv[2]);
            return 1;
        }
        return 0;
    }
    if (argc != 5) {
        return Usage();
    }
    const HWND hwnd = CWindowDirectory::ParseHandleText(argv[1]);
    unsigned long long message = 0;
    unsigned long long wParam = 0;
    unsigned long long lParam = 0;
    if (hwnd == 0 || !ParseNumber(argv[2], message, false) || message > 0xFFFFFFFFULL ||
        !ParseNumber(argv[3], wParam, true) || !ParseNumber(argv[4], lParam, true)) {
        return Usage();
    }
    if (!IsWindow(hwnd)) {
        std::fprintf(stderr, "zel-post: no window %s\n", argv[1]);
        return 1;
    }
    if (!PostMessage(hwnd, static_cast<UINT>(message), wParam, static_cast<LPARAM>(lParam))) {
        std::fprintf(stderr, "zel-post: cannot send to window %s\n", argv[1]);
        return 1;
    }
    return 0;
}
