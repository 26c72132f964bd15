// The launcher entry's progress and attention, as the "Update" signal of the
// launcher-entry interface that docks and task bars listen for on the session bus.
#include "platform/launcher_entry.h"

#include <gio/gio.h>
#include <optional>

#include "platform/linux/desktop_user_bus.h"
#include "platform/platform_log.h"

namespace {

// Interface of the emitted Update signal, and the prefix each entry's object path is built under.
constexpr const char kInterface[] = "com.canonical.Unity.LauncherEntry";
constexpr const char kPathPrefix[] = "/com/canonical/unity/launcherentry/";

// The three properties one Update carries; a default-constructed state shows no progress and asks
// no attention.
struct EntryState {
    int percent = 0;
    bool visible = false;
    bool urgent = false;
    bool operator==(const EntryState&) const = default;
};

// A desktop file id names a file: printable characters, no folder, no spaces.
bool IsDesktopFileId(const std::string& id) {
    // The 255 limit and the leading-dot ban keep the id usable as a single, non-hidden file name.
    if (id.empty() || id.size() > 255 || id.front() == '.') {
        return false;
    }
    for (const char c : id) {
        // Non-ASCII bytes are rejected whether char is signed (they are negative, so <= ' ') or
        // unsigned (>= 0x7F).
        if (c <= ' ' || c >= 0x7F || c == '/' || c == '\\') {
            return false;
        }
    }
    return true;
}

} // namespace

struct CLauncherEntry::Impl : std::enable_shared_from_this<Impl> {
    std::shared_ptr<CDesktopUserBus> bus = CDesktopUserBus::Acquire();
    std::string appUri;
    std::string objectPath;
    bool usable = false;
    EntryState wanted;
    std::optional<EntryState> sent; // what the desktop was told last

    void Set(const EntryState& state) {
        wanted = state;
        // Nothing is posted when the entry is unusable, when the desktop already has this state,
        // or when it would only clear an entry never shown.
        if (!usable || (sent && *sent == wanted) || (!sent && wanted == EntryState{})) {
            return;
        }
        // The queued callback holds only a weak reference, so it does nothing once the entry is
        // gone.
        const std::weak_ptr<Impl> self = weak_from_this();
        bus->Use([self](GDBusConnection* connection) {
            if (const auto entry = self.lock(); entry && connection != nullptr) {
                entry->Emit(connection);
            }
        });
    }

    void Emit(GDBusConnection* connection) {
        // Repeated Set calls can queue several callbacks; each sends the latest wanted state, so
        // the first sends it and the rest return here.
        if (sent && *sent == wanted) {
            return;
        }
        GVariantBuilder properties;
        g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
        // Progress goes out as a fraction: SetProgress(40) sends 0.4.
        g_variant_builder_add(&properties, "{sv}", "progress", g_variant_new_double(wanted.percent / 100.0));
        g_variant_builder_add(&properties, "{sv}", "progress-visible", g_variant_new_boolean(wanted.visible));
        g_variant_builder_add(&properties, "{sv}", "urgent", g_variant_new_boolean(wanted.urgent));
        GError* error = nullptr;
        if (!g_dbus_connection_emit_signal(connection, nullptr, objectPath.c_str(), kInterface, "Update",
                                           g_variant_new("(sa{sv})", appUri.c_str(), &properties), &error)) {
            PlatformLog(2, "[WARN] platform, launcher entry not updated: %s", error->message);
            g_error_free(error);
            // sent is left as it was, so the next Set for the same state tries again.
            return;
        }
        sent = wanted;
    }
};

CLauncherEntry::CLauncherEntry(std::string desktopFileId) : impl_(std::make_shared<Impl>()) {
    impl_->usable = IsDesktopFileId(desktopFileId);
    if (!impl_->usable) {
        PlatformLog(2, "[WARN] platform, launcher entry=[%s] is not a desktop file name; not updated",
                    desktopFileId.c_str());
        return;
    }
    impl_->appUri = "application://" + desktopFileId;
    // The path only has to be the entry's own; letters and digits keep it valid.
    std::uint32_t hash = 2166136261u;
    // FNV-1a over the id's bytes; its decimal value is the path's only element, so two ids share a
    // path only on a hash collision.
    for (const unsigned char c : desktopFileId) {
        hash = (hash ^ c) * 16777619u;
    }
    impl_->objectPath = kPathPrefix + std::to_string(hash);
}

CLauncherEntry::~CLauncherEntry() {
    impl_->Set(EntryState{});
}

void CLauncherEntry::SetProgress(int percent) {
    // Out-of-range input is clamped, so -5 shows 0 and 150 shows 100; the bar is visible and
    // urgency is dropped.
    impl_->Set(EntryState{percent < 0 ? 0 : percent > 100 ? 100 : percent, true, false});
}

void CLauncherEntry::SetError() {
    // An error hides the bar and asks for attention instead.
    impl_->Set(EntryState{0, false, true});
}

void CLauncherEntry::Clear() {
    impl_->Set(EntryState{});
}
