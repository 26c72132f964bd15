// A desktop user's session bus of the test's own: a dbus-daemon with the usual
// session policy, running as the sandbox's desktop user (uid 65534 when the
// test runs as root) on the bus socket of that user's runtime folder, and peers
// on it (a notification server, a signal listener) made by the test.
#pragma once

#include <functional>
#include <gio/gio.h>
#include <map>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "tests/support/sandbox.h"
#include "tests/support/scoped_env.h"

// Runs the default GLib context until done() or a generous guard; true when done.
bool PumpUntil(const std::function<bool()>& done, int guardMs = 20000);

class CPrivateSessionBus {
public:
    // The sandbox's desktop user and runtime folder; the daemon is started by Start.
    CPrivateSessionBus();
    ~CPrivateSessionBus(); // ends the daemon

    unsigned Uid() const { return uid_; }
    const std::string& RuntimeFolder() const { return runtime_; }
    std::string SocketPath() const { return runtime_ + "/bus"; }
    const CSandbox& Sandbox() const { return sandbox_; }

    // Starts the daemon and waits until it accepts connections.
    bool Start();
    // A connection to the bus as the desktop user (null on failure), on the
    // default context. The caller owns it.
    GDBusConnection* Connect();

private:
    CSandbox sandbox_;
    CScopedEnv pkexec_;
    CScopedEnv sudo_{"SUDO_UID", nullptr};
    CScopedEnv runtimeVariable_{"XDG_RUNTIME_DIR", nullptr};
    CScopedEnv busVariable_{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/not-the-bus"};
    unsigned uid_;
    std::string runtime_;
    CChildProcess daemon_;
};

// What a notification server received in one Notify call.
struct NotifyCall {
    std::string sender; // unique bus name of the caller
    unsigned senderUid = 0;
    std::string appName;
    unsigned replacesId = 0;
    std::string summary;
    std::string body;
    std::vector<std::string> actions;
    std::map<std::string, std::string> hints; // name -> printed value
    int timeoutMs = 0;
    unsigned id = 0; // the id it answered
};

// A notification server of the test's own on a connection it owns.
class CTestNotificationServer {
public:
    // Registers the interface and takes the server's bus name; Ready() tells.
    explicit CTestNotificationServer(GDBusConnection* connection);
    ~CTestNotificationServer();
    bool Ready() const { return registration_ != 0 && ownsName_; }

    std::vector<NotifyCall> notified;
    std::vector<unsigned> closed; // ids of CloseNotification calls
    // Sends its signals about a notification.
    void EmitActionInvoked(unsigned id, const std::string& action);
    void EmitClosed(unsigned id, unsigned reason);

private:
    static void OnMethodCall(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data);
    GDBusConnection* connection_;
    GDBusNodeInfo* node_ = nullptr;
    guint registration_ = 0;
    bool ownsName_ = false;
    unsigned nextId_ = 7;
};

// The unix user of a connection on the bus (from the daemon); -1 when unknown.
long long BusUserOf(GDBusConnection* anyConnection, const std::string& uniqueName);
