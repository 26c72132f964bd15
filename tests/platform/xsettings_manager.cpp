// An XSETTINGS manager as any client of the display can run one: takes the
// settings selection of screen 0 and publishes Gtk/Modules with the value given.
// Writes the ready file once it owns the selection, then stays until killed (at
// most two minutes).
// Usage: xsettings-manager <Gtk/Modules value> <ready file>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

void Put(std::vector<unsigned char>& out, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    out.insert(out.end(), bytes, bytes + size);
}

void Pad(std::vector<unsigned char>& out) {
    while (out.size() % 4 != 0) {
        out.push_back(0);
    }
}

// The settings block: byte order, serial, count, then one string setting.
std::vector<unsigned char> SettingsBlock(const std::string& name, const std::string& value) {
    std::vector<unsigned char> out = {LSBFirst, 0, 0, 0};
    const std::uint32_t serial = 1;
    const std::uint32_t count = 1;
    Put(out, &serial, 4);
    Put(out, &count, 4);
    out.push_back(1); // a string
    out.push_back(0);
    const auto nameLength = static_cast<std::uint16_t>(name.size());
    Put(out, &nameLength, 2);
    Put(out, name.data(), name.size());
    Pad(out);
    const std::uint32_t lastChange = 0;
    const auto valueLength = static_cast<std::uint32_t>(value.size());
    Put(out, &lastChange, 4);
    Put(out, &valueLength, 4);
    Put(out, value.data(), value.size());
    Pad(out);
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        return 64;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return 1;
    }
    const Window root = DefaultRootWindow(display);
    const Window window = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
    const Atom selection = XInternAtom(display, "_XSETTINGS_S0", False);
    const Atom property = XInternAtom(display, "_XSETTINGS_SETTINGS", False);
    const Atom manager = XInternAtom(display, "MANAGER", False);
    const std::vector<unsigned char> block = SettingsBlock("Gtk/Modules", argv[1]);
    XChangeProperty(display, window, property, property, 8, PropModeReplace, block.data(),
                    static_cast<int>(block.size()));
    XSetSelectionOwner(display, selection, window, CurrentTime);
    if (XGetSelectionOwner(display, selection) != window) {
        return 2;
    }
    XClientMessageEvent announce{};
    announce.type = ClientMessage;
    announce.window = root;
    announce.message_type = manager;
    announce.format = 32;
    announce.data.l[0] = CurrentTime;
    announce.data.l[1] = static_cast<long>(selection);
    announce.data.l[2] = static_cast<long>(window);
    XSendEvent(display, root, False, StructureNotifyMask, reinterpret_cast<XEvent*>(&announce));
    XSync(display, False);
    FILE* ready = std::fopen(argv[2], "w");
    if (ready == nullptr || std::fclose(ready) != 0) {
        return 3;
    }
    ::sleep(120);
    return 0;
}
