// Desktop notifications through the notification server's D-Bus interface on
// the desktop user's session bus, with the click on a notification reported back.
#include "platform/desktop_notifier.h"

#include <gio/gio.h>
#include <optional>

#include "platform/linux/desktop_user_bus.h"
#include "platform/platform_log.h"
#include "platform/text_convert.h"

namespace {

// The well-known bus name, object path and interface of the freedesktop notification server.
constexpr const char kService[] = "org.freedesktop.Notifications";
constexpr const char kPath[] = "/org/freedesktop/Notifications";
constexpr const char kInterface[] = "org.freedesktop.Notifications";
// The action key sent with the notification, with the title as its label. A click arrives as
// ActionInvoked carrying this key.
constexpr const char kClickAction[] = "default";
// Time limit applied to each Notify and CloseNotification call.
constexpr int kCallTimeoutMs = 5000;

// One Show's title and body, already converted to UTF-8, with its timeout. A value of 0 or below
// lets the server choose.
struct Request {
    std::string title;
    std::string body;
    int timeoutMs = 0;
};

} // namespace

// Shared so that a pending Notify reply keeps the notifier alive until it is handled. At most one
// Notify is in flight at a time. A Show that arrives meanwhile replaces any earlier queued one,
// and a Close drops the queued Show and is deferred until the answer comes.
struct CDesktopNotifier::Impl : std::enable_shared_from_this<Impl> {
    std::string appName;
    std::shared_ptr<CDesktopUserBus> bus = CDesktopUserBus::Acquire();
    std::function<void()> onClick;
    guint32 shown = 0;                  // the server's id of the notification shown (0: none)
    std::string server;                 // the unique bus name of the server that showed it
    bool inFlight = false;              // a Notify call waits for its answer
    bool closeWhenAnswered = false;     // Close came while it waited
    std::optional<Request> next;        // the Show that came while it waited
    GDBusConnection* watched = nullptr; // whose signals are subscribed
    guint subscription = 0;

    // Removes the signal subscription and releases the watched connection. Unsubscribing also
    // frees the weak pointer handed to the subscription.
    ~Impl() {
        if (watched != nullptr) {
            g_dbus_connection_signal_unsubscribe(watched, subscription);
            g_object_unref(watched);
        }
    }

    // While a Notify waits for its answer, only the latest request is kept, and a deferred Close
    // is cancelled. The lambda holds self, so Impl lives until the bus hands it a connection or
    // null.
    void Show(Request request) {
        if (inFlight) {
            next = std::move(request);
            closeWhenAnswered = false;
            return;
        }
        inFlight = true;
        auto self = shared_from_this();
        bus->Use(
            [self, request = std::move(request)](GDBusConnection* connection) { self->Notify(connection, request); });
    }

    // Clearing next first means that a Close after a queued Show shows nothing more.
    void Close() {
        next.reset();
        if (inFlight) {
            closeWhenAnswered = true;
            return;
        }
        if (shown == 0) {
            return;
        }
        // shown is cleared before the call, so a following Show creates a new notification instead
        // of replacing this one. CloseNotification is sent without any reply handler.
        const guint32 id = shown;
        shown = 0;
        bus->Use([id](GDBusConnection* connection) {
            if (connection != nullptr) {
                g_dbus_connection_call(connection, kService, kPath, kInterface, "CloseNotification",
                                       g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                       kCallTimeoutMs, nullptr, nullptr, nullptr);
            }
        });
    }

    // A null connection means the bus could not be opened. The request, any queued Show and any
    // deferred Close are all dropped, leaving the notifier idle.
    void Notify(GDBusConnection* connection, const Request& request) {
        if (connection == nullptr) {
            inFlight = false;
            next.reset();
            closeWhenAnswered = false;
            return;
        }
        Watch(connection);
        GVariantBuilder actions;
        g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
        g_variant_builder_add(&actions, "s", kClickAction);
        g_variant_builder_add(&actions, "s", request.title.c_str());
        GVariantBuilder hints;
        g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
        g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(1));
        GDBusMessage* message = g_dbus_message_new_method_call(kService, kPath, kInterface, "Notify");
        // The arguments are app name, replaces-id, an empty icon, summary, body, actions, hints
        // and timeout. Passing shown as replaces-id makes the server update the current
        // notification rather than add another. A timeout of -1 asks for the server's default.
        g_dbus_message_set_body(message, g_variant_new("(susssasa{sv}i)", appName.c_str(), shown, "",
                                                       request.title.c_str(), request.body.c_str(), &actions, &hints,
                                                       request.timeoutMs > 0 ? request.timeoutMs : -1));
        g_dbus_message_set_flags(message, G_DBUS_MESSAGE_FLAGS_NO_AUTO_START);
        g_dbus_connection_send_message_with_reply(
            connection, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                // Takes ownership of the heap shared_ptr passed as user data, so it is freed after
                // the reply whatever the outcome.
                std::unique_ptr<std::shared_ptr<Impl>> self(static_cast<std::shared_ptr<Impl>*>(data));
                GError* error = nullptr;
                GDBusMessage* reply =
                    g_dbus_connection_send_message_with_reply_finish(G_DBUS_CONNECTION(source), result, &error);
                (*self)->Answered(reply, error);
                if (reply != nullptr) {
                    g_object_unref(reply);
                }
                if (error != nullptr) {
                    g_error_free(error);
                }
            },
            new std::shared_ptr<Impl>(shared_from_this()));
        g_object_unref(message);
    }

    // The id and the server's unique name are recorded only for a method return whose body is
    // "(u)". A deferred Close runs before any queued Show. For example, Show A then Show B while A
    // is in flight: A's answer sets shown, and B is then sent replacing that id.
    void Answered(GDBusMessage* reply, GError* error) {
        inFlight = false;
        GVariant* body = reply != nullptr ? g_dbus_message_get_body(reply) : nullptr;
        if (error != nullptr) {
            PlatformLog(2, "[WARN] platform, notification not shown: %s", error->message);
        } else if (g_dbus_message_get_message_type(reply) != G_DBUS_MESSAGE_TYPE_METHOD_RETURN || body == nullptr ||
                   !g_variant_is_of_type(body, G_VARIANT_TYPE("(u)")) || g_dbus_message_get_sender(reply) == nullptr) {
            PlatformLog(2, "[WARN] platform, notification not shown: %s",
                        g_dbus_message_get_error_name(reply) != nullptr ? g_dbus_message_get_error_name(reply)
                                                                        : "unexpected answer");
        } else {
            g_variant_get(body, "(u)", &shown);
            server = g_dbus_message_get_sender(reply);
        }
        if (closeWhenAnswered) {
            closeWhenAnswered = false;
            Close();
        } else if (next) {
            Request request = std::move(*next);
            next.reset();
            Show(std::move(request));
        }
    }

    // The server's signals about its notifications, taken only from the server
    // that showed ours and only for ours.
    void Watch(GDBusConnection* connection) {
        // A new subscription is made only when the connection changes, for instance after the bus
        // was reopened.
        if (watched == connection) {
            return;
        }
        if (watched != nullptr) {
            g_dbus_connection_signal_unsubscribe(watched, subscription);
            g_object_unref(watched);
        }
        watched = G_DBUS_CONNECTION(g_object_ref(connection));
        subscription = g_dbus_connection_signal_subscribe(
            connection, kService, kInterface, nullptr, kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* member,
               GVariant* parameters, gpointer data) {
                // Holds only a weak pointer, so the subscription does not keep Impl alive. A
                // signal arriving after Impl is gone is ignored.
                if (const auto self = static_cast<std::weak_ptr<Impl>*>(data)->lock()) {
                    self->Signal(sender, member, parameters);
                }
            },
            new std::weak_ptr<Impl>(weak_from_this()),
            [](gpointer data) { delete static_cast<std::weak_ptr<Impl>*>(data); });
    }

    // Handles only signals from the unique name that answered Notify, and only while a
    // notification is shown.
    void Signal(const gchar* sender, const gchar* member, GVariant* parameters) {
        if (shown == 0 || sender == nullptr || server != sender) {
            return;
        }
        const std::string name = member;
        if (name == "ActionInvoked" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
            guint32 id = 0;
            const gchar* action = nullptr;
            g_variant_get(parameters, "(u&s)", &id, &action);
            if (id == shown && std::string(action) == kClickAction && onClick) {
                // The handler is copied, so the call still runs safely even if it replaces
                // onClick.
                const std::function<void()> handler = onClick; // it may replace itself
                handler();
            }
        } else if (name == "NotificationClosed" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
            guint32 id = 0;
            guint32 reason = 0;
            g_variant_get(parameters, "(uu)", &id, &reason);
            // Once the server closes ours, the next Show creates a new notification instead of
            // replacing the closed id.
            if (id == shown) {
                shown = 0;
            }
        }
    }
};

CDesktopNotifier::CDesktopNotifier(std::wstring appName) : impl_(std::make_shared<Impl>()) {
    impl_->appName = WideToUtf8(appName);
}

// The click handler is cleared first, so no click runs while the notifier is going. Close still
// sends CloseNotification through the shared bus, or defers it if a Notify is in flight.
CDesktopNotifier::~CDesktopNotifier() {
    impl_->onClick = nullptr;
    impl_->Close();
}

void CDesktopNotifier::Show(const std::wstring& title, const std::wstring& body, int timeoutMs) {
    impl_->Show(Request{WideToUtf8(title), WideToUtf8(body), timeoutMs});
}

void CDesktopNotifier::Close() {
    impl_->Close();
}

void CDesktopNotifier::SetClickHandler(std::function<void()> handler) {
    impl_->onClick = std::move(handler);
}

// True when no Notify is waiting for its answer. Queued work exists only while one is.
bool CDesktopNotifier::Idle() const {
    return !impl_->inFlight;
}
