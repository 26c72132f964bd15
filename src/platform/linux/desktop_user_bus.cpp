// The desktop user's session bus: its socket found and connected as the user,
// the D-Bus connection opened over it without blocking the caller's thread.
#include "platform/linux/desktop_user_bus.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <gio/gio.h>
#include <glib-unix.h>
#include <grp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "platform/desktop_launch.h"
#include "platform/desktop_user.h"
#include "platform/linux/scoped_fd.h"
#include "platform/platform_log.h"

namespace {

constexpr guint kOpenTimeoutMs = 5000;
constexpr unsigned kChildSeconds = 5;
constexpr gint64 kRetryUs = 30LL * 1000 * 1000;
constexpr std::size_t kMaxWaiting = 32;
constexpr const char kSocketPrefix[] = "unix:path=";

std::weak_ptr<CDesktopUserBus>& Shared() {
    static std::weak_ptr<CDesktopUserBus> bus;
    return bus;
}

// Makes context the thread's default while a scope starts calls whose answers
// and signals belong to it.
class CContextScope {
public:
    explicit CContextScope(GMainContext* context) : context_(context) { g_main_context_push_thread_default(context_); }
    ~CContextScope() { g_main_context_pop_thread_default(context_); }
    CContextScope(const CContextScope&) = delete;
    CContextScope& operator=(const CContextScope&) = delete;

private:
    GMainContext* context_;
};

// Writes all of data to fd; in the connecting child (async-signal-safe).
bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// In the child: becomes uid/gid, connects to address, authenticates as that
// user with the bus's EXTERNAL mechanism and sends the socket over channel.
// Only async-signal-safe calls; an alarm ends it when the bus never answers;
// the exit code says which step failed.
[[noreturn]] void ConnectInChild(int channel, const sockaddr_un& address, uid_t uid, gid_t gid, const char* auth,
                                 std::size_t authSize) {
    // Not to be inspected or traced by the user it becomes.
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigaction(SIGALRM, &fallback, nullptr);
    ::sigaction(SIGPIPE, &fallback, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::alarm(kChildSeconds);
    if (::geteuid() != uid) {
        const gid_t groups[1] = {gid};
        if (::setgroups(1, groups) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) {
            ::_exit(10);
        }
        if (::getuid() != uid || ::geteuid() != uid || ::getegid() != gid || (uid != 0 && ::setuid(0) == 0)) {
            ::_exit(11);
        }
    }
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        ::_exit(12);
    }
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ::_exit(13);
    }
    // Not one byte to a socket that someone else serves (a path swapped for a
    // link to another program's socket).
    ucred peer{};
    socklen_t peerSize = sizeof(peer);
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &peerSize) != 0 || peer.uid != uid) {
        ::_exit(19);
    }
    if (!WriteAll(socket, auth, authSize)) {
        ::_exit(14);
    }
    // The answer is one line, "OK <guid>" when accepted. Read byte by byte, so
    // that nothing after it is taken from the stream.
    char line[256];
    std::size_t length = 0;
    while (length < sizeof(line)) {
        const ssize_t got = ::read(socket, line + length, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            ::_exit(15);
        }
        ++length;
        if (length >= 2 && line[length - 2] == '\r' && line[length - 1] == '\n') {
            break;
        }
    }
    if (length < 5 || line[0] != 'O' || line[1] != 'K' || line[2] != ' ' || line[length - 1] != '\n') {
        ::_exit(16);
    }
    constexpr char kBegin[] = "BEGIN\r\n";
    if (!WriteAll(socket, kBegin, sizeof(kBegin) - 1)) {
        ::_exit(17);
    }
    char byte = 0;
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &socket, sizeof(int));
    ::_exit(::sendmsg(channel, &message, MSG_NOSIGNAL) == 1 ? 0 : 18);
}

// A connecting child and the channel its socket comes back on.
struct Connector {
    pid_t pid = -1;
    int channel = -1;
};

// Starts the child that connects to path as uid/gid. False (with a log line)
// when it cannot: a path too long, this process neither root nor that user.
bool StartConnector(const std::string& path, unsigned uid, unsigned gid, Connector& connector) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof(address.sun_path)) {
        PlatformLog(2, "[WARN] platform, socket path=[%s] too long", path.c_str());
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (::geteuid() != uid && ::geteuid() != 0) {
        PlatformLog(2, "[WARN] platform, cannot connect to=[%s] as uid=[%u]", path.c_str(), uid);
        return false;
    }
    // "AUTH EXTERNAL" with the user's id: its decimal digits, hex-encoded.
    std::string auth("\0AUTH EXTERNAL ", 15);
    for (const char digit : std::to_string(uid)) {
        constexpr char kHex[] = "0123456789abcdef";
        auth += kHex[static_cast<unsigned char>(digit) >> 4];
        auth += kHex[static_cast<unsigned char>(digit) & 0xF];
    }
    auth += "\r\n";
    int channel[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, channel) != 0) {
        PlatformLog(2, "[WARN] platform, no channel for the bus socket, errno=%d", errno);
        return false;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ConnectInChild(channel[1], address, static_cast<uid_t>(uid), static_cast<gid_t>(gid), auth.data(), auth.size());
    }
    const int forkError = errno;
    ::close(channel[1]);
    if (pid < 0) {
        ::close(channel[0]);
        PlatformLog(2, "[WARN] platform, cannot start the bus connector, errno=%d", forkError);
        return false;
    }
    connector.pid = pid;
    connector.channel = channel[0];
    return true;
}

// The socket the child sent, when it has (-1 otherwise). The child is ended
// and reaped either way, and the channel closed.
int FinishConnector(Connector& connector) {
    int fd = -1;
    char byte = 0;
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    if (::recvmsg(connector.channel, &message, MSG_CMSG_CLOEXEC | MSG_DONTWAIT) == 1 &&
        (message.msg_flags & MSG_CTRUNC) == 0) {
        const cmsghdr* header = CMSG_FIRSTHDR(&message);
        if (header != nullptr && header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS &&
            header->cmsg_len == CMSG_LEN(sizeof(int))) {
            std::memcpy(&fd, CMSG_DATA(header), sizeof(int));
        }
    }
    ::close(connector.channel);
    // Ended either way (already a zombie when it has answered), then reaped.
    ::kill(connector.pid, SIGKILL);
    int status = 0;
    while (::waitpid(connector.pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (fd < 0) {
        PlatformLog(2, "[WARN] platform, bus connector failed, status=%d",
                    WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    connector = Connector{};
    return fd;
}

// The user the peer of a connected socket runs as; false when unknown.
bool PeerUser(int fd, uid_t& uid) {
    ucred peer{};
    socklen_t size = sizeof(peer);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof(peer)) {
        return false;
    }
    uid = peer.uid;
    return true;
}

} // namespace

struct CDesktopUserBus::Pending {
    std::weak_ptr<CDesktopUserBus> bus;
    Connector connector;
    unsigned uid = 0;
    GCancellable* cancellable = g_cancellable_new();
    GSource* watch = nullptr;
    GSource* timeout = nullptr;

    ~Pending() {
        StopWatch();
        if (timeout != nullptr) {
            g_source_destroy(timeout);
            g_source_unref(timeout);
        }
        if (connector.pid > 0) {
            const int fd = FinishConnector(connector);
            if (fd >= 0) {
                ::close(fd);
            }
        }
        g_object_unref(cancellable);
    }
    void StopWatch() {
        if (watch != nullptr) {
            g_source_destroy(watch);
            g_source_unref(watch);
            watch = nullptr;
        }
    }
    // The open is given up: the child ended, or the bus's handshake cancelled.
    static gboolean OnTimeout(gpointer data) {
        const std::shared_ptr<CDesktopUserBus> bus = static_cast<Pending*>(data)->bus.lock();
        auto* pending = static_cast<Pending*>(data);
        g_cancellable_cancel(pending->cancellable);
        if (pending->connector.pid > 0 && bus && bus->opening_.get() == pending) {
            PlatformLog(2, "[WARN] platform, session bus did not answer in time");
            pending->StopWatch();
            const int fd = FinishConnector(pending->connector);
            if (fd >= 0) {
                ::close(fd);
            }
            bus->opening_.reset(); // destroys pending: nothing of it is used below
            bus->Failed();
        }
        return G_SOURCE_REMOVE;
    }
};

std::shared_ptr<CDesktopUserBus> CDesktopUserBus::Acquire() {
    std::shared_ptr<CDesktopUserBus> bus = Shared().lock();
    if (!bus) {
        bus.reset(new CDesktopUserBus());
        Shared() = bus;
    }
    return bus;
}

CDesktopUserBus::CDesktopUserBus() : context_(g_main_context_ref_thread_default()) {}

CDesktopUserBus::~CDesktopUserBus() {
    if (opening_) {
        g_cancellable_cancel(opening_->cancellable);
        opening_.reset();
    }
    if (connection_ != nullptr) {
        g_signal_handler_disconnect(connection_, closedHandler_);
        // The messages queued last (a closing notification, a cleared entry) are
        // written before the connection goes; the flush keeps it until then.
        const CContextScope scope(context_);
        g_dbus_connection_flush(
            connection_, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer) {
                g_dbus_connection_flush_finish(G_DBUS_CONNECTION(source), result, nullptr);
                g_object_unref(source);
            },
            nullptr);
    }
    g_main_context_unref(context_);
}

bool CDesktopUserBus::Opening() const {
    return opening_ != nullptr;
}

void CDesktopUserBus::Use(std::function<void(GDBusConnection*)> use) {
    if (connection_ != nullptr) {
        const CContextScope scope(context_);
        use(connection_);
        return;
    }
    if (!opening_ && attempted_ && g_get_monotonic_time() - lastAttemptUs_ < kRetryUs) {
        use(nullptr);
        return;
    }
    if (waiting_.size() >= kMaxWaiting) {
        const auto dropped = std::move(waiting_.front());
        waiting_.erase(waiting_.begin());
        dropped(nullptr);
    }
    waiting_.push_back(std::move(use));
    if (!opening_) {
        Open();
    }
}

void CDesktopUserBus::Open() {
    attempted_ = true;
    lastAttemptUs_ = g_get_monotonic_time();
    const DesktopUser user = GetDesktopUser();
    const std::string address = DesktopUserSessionBus(user);
    if (address.rfind(kSocketPrefix, 0) != 0) {
        PlatformLog(2, "[WARN] platform, no session bus of uid=[%u]; notifications are not shown", user.uid);
        Failed();
        return;
    }
    auto pending = std::make_shared<Pending>();
    if (!StartConnector(address.substr(sizeof(kSocketPrefix) - 1), user.uid, user.gid, pending->connector)) {
        Failed();
        return;
    }
    pending->bus = Shared();
    pending->uid = user.uid;
    opening_ = pending;
    // The child's answer (or its end) wakes the loop; the time-out bounds the whole open.
    pending->watch =
        g_unix_fd_source_new(pending->connector.channel, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR));
    g_source_set_callback(pending->watch, G_SOURCE_FUNC(+[](gint, GIOCondition, gpointer data) -> gboolean {
                              auto* pending = static_cast<Pending*>(data);
                              const std::shared_ptr<CDesktopUserBus> bus = pending->bus.lock();
                              pending->StopWatch();
                              const int fd = FinishConnector(pending->connector);
                              if (!bus || bus->opening_.get() != pending) {
                                  if (fd >= 0) {
                                      ::close(fd);
                                  }
                                  return G_SOURCE_REMOVE;
                              }
                              bus->Connected(fd, pending->uid);
                              return G_SOURCE_REMOVE;
                          }),
                          pending.get(), nullptr);
    g_source_attach(pending->watch, context_);
    pending->timeout = g_timeout_source_new(kOpenTimeoutMs);
    g_source_set_callback(pending->timeout, &Pending::OnTimeout, pending.get(), nullptr);
    g_source_attach(pending->timeout, context_);
}

void CDesktopUserBus::Connected(int fd, unsigned uid) {
    CScopedFd socket(fd);
    uid_t peer = 0;
    if (socket.Get() < 0) {
        opening_.reset();
        Failed();
        return;
    }
    if (!PeerUser(socket.Get(), peer) || peer != uid) {
        PlatformLog(2, "[WARN] platform, session bus is served by uid=[%u], not the user's; not used",
                    static_cast<unsigned>(peer));
        opening_.reset();
        Failed();
        return;
    }
    GError* error = nullptr;
    GSocket* gsocket = g_socket_new_from_fd(socket.Get(), &error);
    if (gsocket == nullptr) {
        PlatformLog(2, "[WARN] platform, session bus socket unusable: %s", error->message);
        g_error_free(error);
        opening_.reset();
        Failed();
        return;
    }
    socket.Release(); // the GSocket owns it now
    GSocketConnection* stream = g_socket_connection_factory_create_connection(gsocket);
    g_object_unref(gsocket);
    // Authenticated already: the connection starts with the bus's Hello.
    const CContextScope scope(context_);
    g_dbus_connection_new(
        G_IO_STREAM(stream), nullptr, G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION, nullptr, opening_->cancellable,
        [](GObject*, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::weak_ptr<Pending>> held(static_cast<std::weak_ptr<Pending>*>(data));
            GError* failure = nullptr;
            GDBusConnection* connection = g_dbus_connection_new_finish(result, &failure);
            const std::shared_ptr<Pending> pending = held->lock();
            const std::shared_ptr<CDesktopUserBus> bus = pending ? pending->bus.lock() : nullptr;
            if (!bus || bus->opening_ != pending) {
                if (connection != nullptr) {
                    g_object_unref(connection);
                }
                if (failure != nullptr) {
                    g_error_free(failure);
                }
                return;
            }
            bus->opening_.reset();
            if (connection == nullptr) {
                PlatformLog(2, "[WARN] platform, session bus not opened: %s", failure->message);
                g_error_free(failure);
                bus->Failed();
                return;
            }
            bus->Opened(connection);
        },
        new std::weak_ptr<Pending>(opening_));
    g_object_unref(stream);
}

void CDesktopUserBus::Opened(GDBusConnection* connection) {
    connection_ = connection;
    g_dbus_connection_set_exit_on_close(connection_, FALSE);
    closedHandler_ = g_signal_connect(connection_, "closed", G_CALLBACK(&CDesktopUserBus::OnClosed), this);
    PlatformLog(3, "[INFO] platform, session bus open, name=[%s]", g_dbus_connection_get_unique_name(connection_));
    std::vector<std::function<void(GDBusConnection*)>> waiting;
    waiting.swap(waiting_);
    const CContextScope scope(context_);
    for (auto& use : waiting) {
        use(connection_);
    }
}

void CDesktopUserBus::Failed() {
    std::vector<std::function<void(GDBusConnection*)>> waiting;
    waiting.swap(waiting_);
    for (auto& use : waiting) {
        use(nullptr);
    }
}

void CDesktopUserBus::OnClosed(GDBusConnection* connection, int, void*, void* data) {
    auto* bus = static_cast<CDesktopUserBus*>(data);
    PlatformLog(2, "[WARN] platform, session bus closed");
    g_signal_handler_disconnect(connection, bus->closedHandler_);
    bus->connection_ = nullptr;
    // A later use opens it again, once the pause since the last open has passed.
    g_object_unref(connection);
}

int CDesktopUserBus::ConnectAs(const std::string& path, unsigned uid, unsigned gid, int timeoutMs) {
    Connector connector;
    if (!StartConnector(path, uid, gid, connector)) {
        return -1;
    }
    pollfd wait{connector.channel, POLLIN, 0};
    while (::poll(&wait, 1, timeoutMs) < 0 && errno == EINTR) {
    }
    return FinishConnector(connector);
}
