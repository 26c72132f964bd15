// The test's own session bus daemon and the peers the tests put on it.
#include "tests/platform/private_session_bus.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "platform/linux/desktop_user_bus.h"

namespace {

// The uid that plays the desktop user when the tests run as root.
constexpr unsigned kDesktopUid = 65534;

// The session policy of a desktop's bus: its owner may connect and do anything.
constexpr const char kConfig[] = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=@SOCKET@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// Introspection data for the notifications interface; the constructor registers its first and only
// interface.
constexpr const char kServerXml[] = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>)";

// As root, the daemon and its peers run as kDesktopUid; otherwise they use the test's own uid, so
// no switch is needed.
unsigned DesktopUid() {
    return ::geteuid() == 0 ? kDesktopUid : ::geteuid();
}

} // namespace

// Runs one non-blocking iteration of the default main context per round and sleeps 1 ms when
// nothing was dispatched. done is checked before the deadline, so a condition that is already true
// returns true at once, even with guardMs 0.
bool PumpUntil(const std::function<bool()>& done, int guardMs) {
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

CPrivateSessionBus::CPrivateSessionBus()
    : pkexec_("PKEXEC_UID", std::to_string(DesktopUid()).c_str()), uid_(DesktopUid()) {
    // The daemon, running as the user, reaches its socket folder through the sandbox.
    runtime_ = sandbox_.Path("run/user/" + std::to_string(uid_));
    std::filesystem::create_directories(runtime_);
    // Opens each parent up to the sandbox root to 0755 so that the user can traverse to its
    // folder. For root + "/run/user/65534" it chmods that folder, then "/run/user", then "/run";
    // the next line then narrows the runtime folder itself to 0700.
    for (std::string folder = runtime_; folder != sandbox_.Root(); folder = folder.substr(0, folder.rfind('/'))) {
        ::chmod(folder.c_str(), 0755);
    }
    ::chmod(runtime_.c_str(), 0700);
    // A failed chown is reported but the constructor still finishes; Start then depends on the
    // daemon reaching the folder anyway.
    if (::chown(runtime_.c_str(), uid_, uid_) != 0) {
        ADD_FAILURE() << "cannot give the runtime folder to uid " << uid_;
    }
}

CPrivateSessionBus::~CPrivateSessionBus() {
    if (daemon_.Pid() > 0) {
        daemon_.Kill();
    }
}

bool CPrivateSessionBus::Start() {
    std::string config = kConfig;
    // 8 is the length of "@SOCKET@", so the whole placeholder is replaced by the socket path.
    config.replace(config.find("@SOCKET@"), 8, SocketPath());
    const std::string configPath = sandbox_.Path("bus.conf");
    WriteFileText(configPath, config);
    ::chmod(configPath.c_str(), 0644);
    ChildOptions options;
    options.env = ChildEnvironment({}, static_cast<int>(uid_));
    options.searchPath = true;
    options.quiet = true;
    if (::geteuid() == 0) {
        options.uid = static_cast<int>(uid_);
    }
    // The daemon ends with the test program, even one that crashes.
    if (!daemon_.Launch(
            {"setpriv", "--pdeathsig", "KILL", "dbus-daemon", "--config-file=" + configPath, "--nofork", "--nosyslog"},
            options)) {
        return false;
    }
    // Ready once a connection as the user is accepted.
    return PumpUntil([&] {
        struct stat st {};
        // The socket file must exist before a connection is tried; an attempt before that would
        // only fail.
        if (::lstat(SocketPath().c_str(), &st) != 0) {
            return false;
        }
        GDBusConnection* probe = Connect();
        if (probe == nullptr) {
            return false;
        }
        g_object_unref(probe);
        return true;
    });
}

// Hands back a new connection that the caller must unref, or nullptr. The fd from ConnectAs is
// wrapped in a GSocket and then a stream; each wrapper is unreferenced once the next object holds
// it. The message-bus flag makes the connection register with the daemon and receive a unique
// name.
GDBusConnection* CPrivateSessionBus::Connect() {
    const int fd = CDesktopUserBus::ConnectAs(SocketPath(), uid_, uid_, 2000);
    if (fd < 0) {
        return nullptr;
    }
    GSocket* socket = g_socket_new_from_fd(fd, nullptr);
    if (socket == nullptr) {
        ::close(fd);
        return nullptr;
    }
    GSocketConnection* stream = g_socket_connection_factory_create_connection(socket);
    g_object_unref(socket);
    // The socket comes authenticated as the user.
    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_sync(
        G_IO_STREAM(stream), nullptr, G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION, nullptr, nullptr, &error);
    g_object_unref(stream);
    if (connection == nullptr) {
        ADD_FAILURE() << "test peer not connected: " << error->message;
        g_error_free(error);
        return nullptr;
    }
    // Without this, the bus closing the connection would end the test process.
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    return connection;
}

CTestNotificationServer::CTestNotificationServer(GDBusConnection* connection) : connection_(connection) {
    node_ = g_dbus_node_info_new_for_xml(kServerXml, nullptr);
    // Static because the registration keeps using the vtable after this call; only the method-call
    // handler is supplied.
    static const GDBusInterfaceVTable vtable = {&CTestNotificationServer::OnMethodCall, nullptr, nullptr, {}};
    registration_ = g_dbus_connection_register_object(connection_, "/org/freedesktop/Notifications",
                                                      node_->interfaces[0], &vtable, this, nullptr, nullptr);
    // Flag 4 is D-Bus DO_NOT_QUEUE and reply 1 means primary owner, so ownsName_ is true only if
    // the name was free; if the call fails, ownsName_ keeps its default.
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.Notifications", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000,
        nullptr, nullptr);
    if (reply != nullptr) {
        guint32 result = 0;
        g_variant_get(reply, "(u)", &result);
        ownsName_ = result == 1;
        g_variant_unref(reply);
    }
}

CTestNotificationServer::~CTestNotificationServer() {
    if (registration_ != 0) {
        g_dbus_connection_unregister_object(connection_, registration_);
    }
    g_dbus_node_info_unref(node_);
}

// The "&s" strings borrow from parameters and are copied into std::string before the reply.
// senderUid is -1 cast to unsigned when BusUserOf fails.
void CTestNotificationServer::OnMethodCall(GDBusConnection* connection, const gchar* sender, const gchar*, const gchar*,
                                           const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                                           gpointer data) {
    auto* self = static_cast<CTestNotificationServer*>(data);
    const std::string name = method;
    if (name == "Notify") {
        NotifyCall call;
        call.sender = sender;
        call.senderUid = static_cast<unsigned>(BusUserOf(connection, sender));
        const gchar* app = nullptr;
        const gchar* icon = nullptr;
        const gchar* summary = nullptr;
        const gchar* body = nullptr;
        GVariantIter* actions = nullptr;
        GVariantIter* hints = nullptr;
        gint32 timeout = 0;
        g_variant_get(parameters, "(&su&s&s&sasa{sv}i)", &app, &call.replacesId, &icon, &summary, &body, &actions,
                      &hints, &timeout);
        call.appName = app;
        call.summary = summary;
        call.body = body;
        call.timeoutMs = timeout;
        const gchar* action = nullptr;
        while (g_variant_iter_next(actions, "&s", &action)) {
            call.actions.emplace_back(action);
        }
        const gchar* key = nullptr;
        GVariant* value = nullptr;
        // Each hint value is stored as GVariant text, so tests compare strings such as an integer
        // printed without its type.
        while (g_variant_iter_next(hints, "{&sv}", &key, &value)) {
            gchar* printed = g_variant_print(value, FALSE);
            call.hints[key] = printed;
            g_free(printed);
            g_variant_unref(value);
        }
        // g_variant_get hands back new iterators for the array arguments, and they are freed here.
        g_variant_iter_free(actions);
        g_variant_iter_free(hints);
        // A non-zero replacesId keeps its id and leaves the counter alone. Otherwise the current
        // nextId_ is used and then incremented: if it is 1, the first Notify gets 1 and the next
        // 2, while a call replacing 7 answers 7.
        call.id = call.replacesId != 0 ? call.replacesId : self->nextId_++;
        self->notified.push_back(call);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", call.id));
    } else if (name == "CloseNotification") {
        guint32 id = 0;
        g_variant_get(parameters, "(u)", &id);
        self->closed.push_back(id);
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else if (name == "GetCapabilities") {
        const gchar* capabilities[] = {"actions", "body", nullptr};
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
    } else {
        // GetServerInformation is the only other method in the interface, and it answers with four
        // fixed strings.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "test", "zel", "1", "1.2"));
    }
}

void CTestNotificationServer::EmitActionInvoked(unsigned id, const std::string& action) {
    // A null destination broadcasts the signal to every peer on the bus that subscribed to it.
    g_dbus_connection_emit_signal(connection_, nullptr, "/org/freedesktop/Notifications",
                                  "org.freedesktop.Notifications", "ActionInvoked",
                                  g_variant_new("(us)", id, action.c_str()), nullptr);
}

void CTestNotificationServer::EmitClosed(unsigned id, unsigned reason) {
    g_dbus_connection_emit_signal(connection_, nullptr, "/org/freedesktop/Notifications",
                                  "org.freedesktop.Notifications", "NotificationClosed",
                                  g_variant_new("(uu)", id, reason), nullptr);
}

// Asks the bus daemon which uid owns uniqueName. The result is long long so that -1, returned when
// the call fails, is distinct from every 32-bit uid.
long long BusUserOf(GDBusConnection* anyConnection, const std::string& uniqueName) {
    GVariant* reply = g_dbus_connection_call_sync(anyConnection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "GetConnectionUnixUser",
                                                  g_variant_new("(s)", uniqueName.c_str()), G_VARIANT_TYPE("(u)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply == nullptr) {
        return -1;
    }
    guint32 uid = 0;
    g_variant_get(reply, "(u)", &uid);
    g_variant_unref(reply);
    return uid;
}
