// The connection to the desktop user's session bus that the notifier and the
// launcher entry share. The bus is the checked socket in the user's runtime
// folder, nothing else: no address from the environment, never a bus started
// on demand. The bus daemon refuses root, so a short-lived child that became
// the user connects, authenticates as the user and hands the socket back; this
// process speaks the bus protocol over it from then on.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GMainContext GMainContext;

class CDesktopUserBus {
public:
    // The process's connection while anyone holds it; a new one (opened on first
    // use) otherwise. Held and used on one thread, which runs a message loop.
    static std::shared_ptr<CDesktopUserBus> Acquire();
    ~CDesktopUserBus();
    CDesktopUserBus(const CDesktopUserBus&) = delete;
    CDesktopUserBus& operator=(const CDesktopUserBus&) = delete;

    // Runs use with the open connection: at once when it is open, when the open
    // succeeds otherwise. Without a bus, use runs with null (at once, or when the
    // open fails). A failed open is retried by a later call, at most once every
    // 30 seconds. use runs with the connection's context as the thread's default.
    void Use(std::function<void(GDBusConnection*)> use);
    // An open of the connection is under way.
    bool Opening() const;
    // The context the connection's answers and signals are delivered in.
    GMainContext* Context() const { return context_; }

    // A socket connected to the bus socket at path and authenticated as uid/gid
    // (the bus protocol's next message is the client's first), made by a child
    // process running as that user; -1 (with a log line) on failure or when the
    // child has not answered within timeoutMs. The peer of the socket runs as uid.
    // Blocks: the connection's own open waits for the child without blocking.
    static int ConnectAs(const std::string& path, unsigned uid, unsigned gid, int timeoutMs);

private:
    CDesktopUserBus();
    void Open();
    void Connected(int fd, unsigned uid);
    void Opened(GDBusConnection* connection);
    void Failed();
    static void OnClosed(GDBusConnection* connection, int remotePeerVanished, void* error, void* data);

    struct Pending;
    GMainContext* context_ = nullptr;
    GDBusConnection* connection_ = nullptr;
    std::shared_ptr<Pending> opening_; // the open under way
    std::vector<std::function<void(GDBusConnection*)>> waiting_;
    long long lastAttemptUs_ = 0;
    bool attempted_ = false;
    unsigned long closedHandler_ = 0;
};
