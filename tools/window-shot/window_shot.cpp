// Window listing and grabbing through Xlib; PNG files through cairo.
#include "tools/window-shot/window_shot.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <cairo.h>
#include <cstddef>
#include <cstdint>

namespace {

// A property of 8-bit items as text; empty when absent.
std::string TextProperty(Display* display, Window window, const char* name, Atom type) {
    // With only_if_exists True, None means no client ever interned the name, so no window can
    // carry the property and the round trip is skipped.
    const Atom property = XInternAtom(display, name, True);
    if (property == None) {
        return {};
    }
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::string text;
    // The length is counted in 32-bit units, so at most 4096 bytes are fetched and longer text is
    // cut; only format-8 data is taken as text.
    if (XGetWindowProperty(display, window, property, 0, 1024, False, type, &actualType, &format, &count, &after,
                           &data) == Success &&
        data != nullptr) {
        if (format == 8) {
            text.assign(reinterpret_cast<const char*>(data), count);
        }
        XFree(data);
    }
    return text;
}

long PidProperty(Display* display, Window window) {
    const Atom property = XInternAtom(display, "_NET_WM_PID", True);
    if (property == None) {
        return -1;
    }
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &actualType, &format, &count, &after,
                           &data) == Success &&
        data != nullptr) {
        // Xlib hands format-32 items back as an array of long even where long is 64 bits, so
        // reading an unsigned long gets the whole item.
        if (format == 32 && count == 1) {
            pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
        }
        XFree(data);
    }
    return pid;
}

// Errors such as a window that went away between listing and asking are expected.
int IgnoreErrors(Display*, XErrorEvent*) {
    // Returning 0 makes Xlib carry on after the error instead of running its default handler,
    // which exits the process.
    return 0;
}

} // namespace

CWindowShot::CWindowShot(const std::string& displayName) {
    display_ = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (display_ != nullptr) {
        // The handler is process-wide, so a request about a window that has gone away shows up as
        // a failed call (for example XGetWindowAttributes returning 0) rather than ending the
        // tool.
        XSetErrorHandler(&IgnoreErrors);
    }
}

CWindowShot::~CWindowShot() {
    if (display_ != nullptr) {
        XCloseDisplay(display_);
    }
}

bool CWindowShot::Describe(Window window, ShotWindow& out) const {
    XWindowAttributes attributes;
    // IsViewable excludes unmapped windows and windows with an unmapped ancestor.
    if (XGetWindowAttributes(display_, window, &attributes) == 0 || attributes.map_state != IsViewable) {
        return false;
    }
    Window child = None;
    int x = 0;
    int y = 0;
    // Translating the origin to the root gives absolute coordinates, e.g. a window at (10,20)
    // inside a parent at (100,50) yields (110,70); if the call fails, x and y stay 0.
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    out.id = window;
    out.x = x;
    out.y = y;
    out.width = attributes.width;
    out.height = attributes.height;
    out.pid = PidProperty(display_, window);
    const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
    out.title = TextProperty(display_, window, "_NET_WM_NAME", utf8);
    // WM_NAME is the fallback both when _NET_WM_NAME is absent and when it is empty.
    if (out.title.empty()) {
        out.title = TextProperty(display_, window, "WM_NAME", XA_STRING);
    }
    return true;
}

std::vector<ShotWindow> CWindowShot::List(long pid) const {
    std::vector<ShotWindow> windows;
    Window root = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    // XQueryTree returns 0 on failure with no list to free; on success the list is in stacking
    // order and List keeps that order.
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count) == 0) {
        return windows;
    }
    for (unsigned int i = 0; i < count; ++i) {
        ShotWindow window;
        // A window without _NET_WM_PID has pid -1, so it only passes when no pid filter is given.
        if (Describe(children[i], window) && (pid < 0 || window.pid == pid)) {
            windows.push_back(window);
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    return windows;
}

bool CWindowShot::Grab(unsigned long id, const std::string& pngPath, std::string& error) const {
    ShotWindow window;
    if (!Describe(id, window)) {
        error = "no such mapped window";
        return false;
    }
    const int screenWidth = DisplayWidth(display_, DefaultScreen(display_));
    const int screenHeight = DisplayHeight(display_, DefaultScreen(display_));
    // Clipping to the screen, e.g. on a 1920-wide screen: x=-30, width 200 gives left 0, width
    // 170; x=1900, width 200 gives left 1900, width 20.
    const int left = std::max(window.x, 0);
    const int top = std::max(window.y, 0);
    const int width = std::min(window.x + window.width, screenWidth) - left;
    const int height = std::min(window.y + window.height, screenHeight) - top;
    if (width <= 0 || height <= 0) {
        error = "the window is off the screen";
        return false;
    }
    // What the screen shows there: the window with whatever lies above it.
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), left, top, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        error = "the pixels could not be read";
        return false;
    }
    // RGB24 keeps each pixel as a native-endian 32-bit word whose top byte is unused; the stride
    // can exceed width*4, hence the per-row pointer.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            // Each channel is scaled without shifting, since masked value and mask share bit
            // positions; e.g. red mask 0xF800 with bits 0x8000 gives 32768*255/63488 = 131, and a
            // full 0xF800 gives 255.
            const unsigned r = static_cast<unsigned>((pixel & image->red_mask) * 255 / image->red_mask);
            const unsigned g = static_cast<unsigned>((pixel & image->green_mask) * 255 / image->green_mask);
            const unsigned b = static_cast<unsigned>((pixel & image->blue_mask) * 255 / image->blue_mask);
            row[x] = 0xFF000000u | (r << 16) | (g << 8) | b;
        }
    }
    XDestroyImage(image);
    // Cairo must be told its pixel data was written directly before it reads the surface for the
    // PNG.
    cairo_surface_mark_dirty(surface);
    const cairo_status_t status = cairo_surface_write_to_png(surface, pngPath.c_str());
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        // A failure to write the PNG comes back as cairo's own status text.
        error = cairo_status_to_string(status);
        return false;
    }
    return true;
}

bool CWindowShot::RequestClose(unsigned long id) const {
    ShotWindow window;
    if (!Describe(id, window)) {
        return false;
    }
    // Zero-initialising the event leaves the unused data slots at 0.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = id;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    // Following the ICCCM WM_PROTOCOLS message layout, data.l[0] names the protocol and data.l[1]
    // carries the timestamp.
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window; true only
    // means the request was sent, not that the window closed.
    const bool sent = XSendEvent(display_, id, False, NoEventMask, &event) != 0;
    // XSync pushes the request to the server before the tool returns and exits.
    XSync(display_, False);
    return sent;
}
