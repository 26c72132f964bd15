// Shared pieces of the widget layer's tests: the fixture skin archive, a
// window class the tests dress up, PNG pixels, and pumping the loop.
#pragma once

#include <algorithm>
#include <cairo.h>
#include <chrono>
#include <cstdint>
#include <functional>
#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/simple_log.h"
#include "platform/message_loop.h"
#include "platform/resource_table.h"
#include "platform/text_convert.h"
#include "platform/ui_session.h"
#include "tests/support/sandbox.h"
#include "ui/toolkit/control.h"
#include "ui/toolkit/skin_archive.h"
#include "ui/toolkit/widget_host.h"
#include "ui/toolkit/window_base.h"
#include "ui/toolkit/window_frame.h"

// Makes the fixture archive (resource 9133) the current skin.
inline bool UseWidgetSkin() {
    return CSkinArchive::SetCurrent(FindResource("ZIPRES", 9133));
}

// Runs the thread's loop until done() or a generous guard (a hung test fails
// instead of blocking the suite); true when done.
inline bool PumpUntil(const std::function<bool()>& done, int guardMs = 20000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(guardMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        if (!g_main_context_iteration(nullptr, FALSE)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return true;
}

class CTestWindow : public CWindowBase {
public:
    explicit CTestWindow(std::wstring skinFile) : skinFile_(std::move(skinFile)) {}
    std::wstring GetWindowClassName() const override { return L"ZelToolkitTest"; }
    std::wstring GetSkinFile() override { return skinFile_; }
    std::unique_ptr<CControl> CreateControl(const std::wstring& elementName) override {
        return factory ? factory(elementName) : nullptr;
    }
    LRESULT HandleCustomMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override {
        handled = custom && custom(message, wParam, lParam);
        return 0;
    }
    void Notify(TNotify& notify) override {
        notifications.push_back(notify.type + L":" + (notify.sender ? notify.sender->GetName() : std::wstring()));
        CWindowBase::Notify(notify);
    }
    void OnFirstFrame() override { ++firstFrames; }
    int CountNotifications(const std::wstring& entry) const {
        int count = 0;
        for (const auto& seen : notifications) {
            count += seen == entry ? 1 : 0;
        }
        return count;
    }

    std::function<std::unique_ptr<CControl>(const std::wstring&)> factory;
    std::function<bool(UINT, WPARAM, LPARAM)> custom;
    std::vector<std::wstring> notifications; // "type:sender name"
    int firstFrames = 0;

private:
    std::wstring skinFile_;
};

// The GTK top-level of a built window.
inline GtkWidget* Toplevel(CTestWindow& window) {
    return gtk_widget_get_toplevel(window.WidgetHost()->WidgetOf(*window.PaintManager().GetRoot()));
}

// Shows a window and runs the loop until it is on the screen and laid out.
inline void ShowAndSettle(CTestWindow& window) {
    window.ShowWindow(true, true);
    GtkWidget* toplevel = Toplevel(window);
    ASSERT_TRUE(PumpUntil([&] {
        GdkWindow* gdk = gtk_widget_get_window(toplevel);
        return gdk && gdk_window_is_viewable(gdk);
    }));
    CWindowBase::FlushPendingDrawing();
}

// Windows built while it lives take the screen as composited (or not),
// whatever the display says: Xvfb has no compositing manager.
class ScopedComposited {
public:
    explicit ScopedComposited(bool composited) { CWindowFrame::AssumeComposited(composited); }
    ~ScopedComposited() { CWindowFrame::AssumeComposited(std::nullopt); }
    ScopedComposited(const ScopedComposited&) = delete;
    ScopedComposited& operator=(const ScopedComposited&) = delete;
};

// The pixels of a PNG render (cairo's premultiplied ARGB).
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> argb;

    static Pixels FromPng(const std::string& png) {
        Pixels pixels;
        struct Reader {
            const std::string* bytes;
            std::size_t offset;
        } reader{&png, 0};
        cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(
            [](void* closure, unsigned char* data, unsigned int length) {
                auto* r = static_cast<Reader*>(closure);
                if (r->bytes->size() - r->offset < length) {
                    return CAIRO_STATUS_READ_ERROR;
                }
                std::copy_n(r->bytes->data() + r->offset, length, data);
                r->offset += length;
                return CAIRO_STATUS_SUCCESS;
            },
            &reader);
        if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
            cairo_surface_flush(surface);
            pixels.width = cairo_image_surface_get_width(surface);
            pixels.height = cairo_image_surface_get_height(surface);
            const int stride = cairo_image_surface_get_stride(surface);
            const unsigned char* data = cairo_image_surface_get_data(surface);
            for (int y = 0; y < pixels.height; ++y) {
                const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
                pixels.argb.insert(pixels.argb.end(), row, row + pixels.width);
            }
        }
        cairo_surface_destroy(surface);
        return pixels;
    }

    std::uint32_t At(int x, int y) const { return argb[static_cast<std::size_t>(y) * width + x]; }
    int Alpha(int x, int y) const { return static_cast<int>(At(x, y) >> 24); }
    // The opaque RGB of a pixel ("#rrggbb" form as a number).
    std::uint32_t Rgb(int x, int y) const { return At(x, y) & 0xFFFFFF; }
    bool Near(int x, int y, std::uint32_t rgb, int tolerance = 40) const {
        const std::uint32_t p = At(x, y);
        for (int shift : {16, 8, 0}) {
            const int a = static_cast<int>((p >> shift) & 0xFF);
            const int b = static_cast<int>((rgb >> shift) & 0xFF);
            if (a - b > tolerance || b - a > tolerance) {
                return false;
            }
        }
        return Alpha(x, y) == 255;
    }
    template <class Pred> int Count(const UiRect& r, Pred pred) const {
        int count = 0;
        for (int y = r.top; y < r.bottom; ++y) {
            for (int x = r.left; x < r.right; ++x) {
                count += pred(At(x, y)) ? 1 : 0;
            }
        }
        return count;
    }
    // The bounding box of the pixels in r that pred accepts (empty when none).
    template <class Pred> UiRect Bounds(const UiRect& r, Pred pred) const {
        UiRect box{r.right, r.bottom, r.left, r.top};
        for (int y = r.top; y < r.bottom; ++y) {
            for (int x = r.left; x < r.right; ++x) {
                if (pred(At(x, y))) {
                    box.left = std::min(box.left, x);
                    box.top = std::min(box.top, y);
                    box.right = std::max(box.right, x + 1);
                    box.bottom = std::max(box.bottom, y + 1);
                }
            }
        }
        return box.IsEmpty() ? UiRect{} : box;
    }
};

// What the display shows of the window's whole top-level.
inline Pixels Screenshot(CTestWindow& window) {
    Pixels pixels;
    GdkWindow* gdk = gtk_widget_get_window(Toplevel(window));
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk, 0, 0, gdk_window_get_width(gdk), gdk_window_get_height(gdk));
    if (!shot) {
        return pixels;
    }
    pixels.width = gdk_pixbuf_get_width(shot);
    pixels.height = gdk_pixbuf_get_height(shot);
    const int channels = gdk_pixbuf_get_n_channels(shot);
    const bool alpha = gdk_pixbuf_get_has_alpha(shot);
    const guchar* data = gdk_pixbuf_read_pixels(shot);
    for (int y = 0; y < pixels.height; ++y) {
        const guchar* row = data + static_cast<std::ptrdiff_t>(y) * gdk_pixbuf_get_rowstride(shot);
        for (int x = 0; x < pixels.width; ++x) {
            const guchar* p = row + x * channels;
            const std::uint32_t a = alpha ? p[3] : 0xFF;
            pixels.argb.push_back(a << 24 | std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2]);
        }
    }
    g_object_unref(shot);
    return pixels;
}

inline bool IsInk(std::uint32_t p) {
    const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    return r + g + b < 3 * 160;
}
inline bool IsRedInk(std::uint32_t p) {
    const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    return r > 150 && g < 100 && b < 100;
}

// How often a text occurs in the whole log of this process.
inline int CountInLog(const std::string& needle) {
    InitLogFile(L"qmZEL.log");
    const std::string text = ReadFileText(g_logger->CurrentPath());
    int count = 0;
    for (auto pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1)) {
        ++count;
    }
    return count;
}

// A message loop for the test's thread and the fixture skin; skips without a display.
class WidgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitLogFile(L"qmZEL.log"); // skin faults are logged from the first render on
        if (!InitUiToolkit()) {
            GTEST_SKIP() << "no display: the widget tests run under xvfb-run";
        }
        ASSERT_TRUE(UseWidgetSkin());
        loop_ = std::make_unique<CMessageLoop>();
    }
    void TearDown() override {
        CWindowBase::FlushPendingDrawing();
        loop_.reset();
    }
    std::unique_ptr<CMessageLoop> loop_;
};
