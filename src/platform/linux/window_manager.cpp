// Window registry of the process: handles, handlers, sockets and timers.
#include "platform/window_manager.h"

#include <cerrno>
#include <cstring>
#include <glib-unix.h>
#include <glib.h>
#include <map>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/linux/send_slot.h"
#include "platform/message_loop.h"
#include "platform/platform_log.h"
#include "platform/process_identity.h"
#include "platform/text_convert.h"
#include "platform/window_datagram.h"
#include "platform/window_directory.h"

namespace {

struct TimerData {
    HWND hwnd;
    UINT_PTR id;
};

struct SocketData {
    HWND hwnd;
    int fd;
};

struct WindowRecord {
    HWND hwnd = 0;
    IWindowHandler* handler = nullptr;
    CMessageLoop* loop = nullptr;
    std::wstring className;
    std::wstring title;
    bool published = false;
    GSource* socketSource = nullptr;
    int socketFd = -1;
    std::map<UINT_PTR, GSource*> timers;
};

// Handles of windows that could not be published; kept above the shared range
// so they never collide with handles of other processes' published windows.
constexpr HWND kLocalHandleBase = 0x100000000ULL;

int BindWindowSocket(HWND hwnd) {
    const std::string path = CWindowDirectory::SocketPath(hwnd);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof(addr.sun_path)) {
        return -1;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return -1;
    }
    ::unlink(path.c_str()); // the handle is fresh: a file there is a dead process's leftover
    const mode_t old = ::umask(0177);
    const int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    ::umask(old);
    if (bound != 0 || ::chmod(path.c_str(), 0600) != 0) {
        PlatformLog(2, "[WARN] platform, cannot bind window socket=[%s] errno=[%d]", path.c_str(), errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

struct CWindowManager::Impl {
    std::mutex lock;
    std::map<HWND, std::shared_ptr<WindowRecord>> windows;
    HWND nextLocal = kLocalHandleBase;

    std::shared_ptr<WindowRecord> Find(HWND hwnd) {
        std::lock_guard<std::mutex> guard(lock);
        const auto it = windows.find(hwnd);
        return it == windows.end() ? nullptr : it->second;
    }

    static gboolean OnTimer(gpointer data) {
        const auto* timer = static_cast<TimerData*>(data);
        CWindowManager::Instance().PostMessage(timer->hwnd, WM_TIMER, timer->id, 0);
        return G_SOURCE_CONTINUE;
    }

    static void FreeTimer(gpointer data) { delete static_cast<TimerData*>(data); }

    // Reads every waiting datagram; malformed ones are dropped with a log line.
    static gboolean OnSocket(gint fd, GIOCondition, gpointer data) {
        const auto* sock = static_cast<SocketData*>(data);
        std::string buffer(CWindowDatagram::kHeaderSize + CWindowDatagram::kMaxPayload + 1, '\0');
        while (true) {
            const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC);
            if (n < 0) {
                break;
            }
            const std::size_t size = static_cast<std::size_t>(n);
            const auto datagram =
                size <= buffer.size() ? CWindowDatagram::Decode(buffer.substr(0, size), sock->hwnd) : std::nullopt;
            if (!datagram) {
                PlatformLog(2, "[WARN] platform, dropped malformed window datagram, size=[%zu], hwnd=[%llx]", size,
                            static_cast<unsigned long long>(sock->hwnd));
                continue;
            }
            if (datagram->message == WM_COPYDATA) {
                CWindowManager::Instance().SendCopyData(sock->hwnd, static_cast<HWND>(datagram->wParam),
                                                        datagram->copyDataTag, datagram->copyData);
            } else {
                CWindowManager::Instance().PostMessage(sock->hwnd, datagram->message, datagram->wParam,
                                                       datagram->lParam);
            }
        }
        return G_SOURCE_CONTINUE;
    }

    static void FreeSocket(gpointer data) { delete static_cast<SocketData*>(data); }

    // Stops a record's sources and removes its published files. Caller holds no lock.
    static void Teardown(WindowRecord& record) {
        for (auto& [id, source] : record.timers) {
            g_source_destroy(source);
            g_source_unref(source);
        }
        record.timers.clear();
        if (record.published) {
            CWindowDirectory::Remove(record.hwnd); // meta first goes with it: nobody finds it any more
        }
        if (record.socketSource) {
            g_source_destroy(record.socketSource);
            g_source_unref(record.socketSource);
            record.socketSource = nullptr;
        }
        if (record.socketFd >= 0) {
            ::close(record.socketFd);
            record.socketFd = -1;
        }
    }
};

CWindowManager& CWindowManager::Instance() {
    static CWindowManager* manager = new CWindowManager(); // lives until exit; loops may end late
    return *manager;
}

CWindowManager::CWindowManager() : impl_(std::make_unique<Impl>()) {}
CWindowManager::~CWindowManager() = default;

HWND CWindowManager::CreateWindowHandle(const std::wstring& className, const std::wstring& title,
                                        IWindowHandler* handler) {
    CMessageLoop* loop = CMessageLoop::Current();
    if (loop == nullptr || handler == nullptr) {
        return 0;
    }
    auto record = std::make_shared<WindowRecord>();
    record->handler = handler;
    record->loop = loop;
    record->className = className;
    record->title = title;
    record->hwnd = CWindowDirectory::AllocateHandle();
    if (record->hwnd != 0) {
        record->socketFd = BindWindowSocket(record->hwnd);
    }
    if (record->socketFd >= 0) {
        // The socket is bound before the meta exists, so a reader that finds the meta can send.
        record->published = CWindowDirectory::WriteMeta({record->hwnd, CurrentProcessId(), className, title});
    }
    if (!record->published) {
        PlatformLog(2, "[WARN] platform, window is not reachable from other processes");
        if (record->socketFd >= 0) {
            ::close(record->socketFd);
            record->socketFd = -1;
        }
        if (record->hwnd != 0) {
            CWindowDirectory::Remove(record->hwnd);
        }
        std::lock_guard<std::mutex> guard(impl_->lock);
        record->hwnd = impl_->nextLocal++;
    } else {
        auto* data = new SocketData{record->hwnd, record->socketFd};
        record->socketSource = g_unix_fd_source_new(record->socketFd, G_IO_IN);
        g_source_set_callback(record->socketSource, G_SOURCE_FUNC(&Impl::OnSocket), data, &Impl::FreeSocket);
        g_source_attach(record->socketSource, static_cast<GMainContext*>(loop->NativeContext()));
    }
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->windows[record->hwnd] = record;
    return record->hwnd;
}

bool CWindowManager::DestroyWindowHandle(HWND hwnd) {
    std::shared_ptr<WindowRecord> record;
    {
        std::lock_guard<std::mutex> guard(impl_->lock);
        const auto it = impl_->windows.find(hwnd);
        if (it == impl_->windows.end()) {
            return false;
        }
        record = it->second;
        impl_->windows.erase(it);
    }
    Impl::Teardown(*record);
    return true;
}

bool CWindowManager::SetWindowTitle(HWND hwnd, const std::wstring& title) {
    const auto record = impl_->Find(hwnd);
    if (!record) {
        return false;
    }
    record->title = title;
    if (record->published) {
        CWindowDirectory::WriteMeta({hwnd, CurrentProcessId(), record->className, title});
    }
    return true;
}

bool CWindowManager::PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    {
        std::lock_guard<std::mutex> guard(impl_->lock);
        const auto it = impl_->windows.find(hwnd);
        if (it != impl_->windows.end()) {
            it->second->loop->Post({hwnd, message, wParam, lParam, nullptr, 0, nullptr});
            return true;
        }
    }
    if (hwnd == 0 || hwnd >= kLocalHandleBase || message == WM_QUIT) {
        return false;
    }
    WindowDatagram datagram;
    datagram.hwnd = hwnd;
    datagram.message = message;
    datagram.wParam = wParam;
    datagram.lParam = lParam;
    return CWindowDirectory::Send(hwnd, CWindowDatagram::Encode(datagram));
}

LRESULT CWindowManager::SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool* ok) {
    std::shared_ptr<WindowRecord> record;
    std::shared_ptr<SendSlot> slot;
    {
        std::lock_guard<std::mutex> guard(impl_->lock);
        const auto it = impl_->windows.find(hwnd);
        if (it != impl_->windows.end()) {
            record = it->second;
            if (record->loop->OwnerThread() != std::this_thread::get_id()) {
                slot = std::make_shared<SendSlot>();
                record->loop->Post({hwnd, message, wParam, lParam, nullptr, 0, slot});
            }
        }
    }
    if (!record) {
        const bool posted = PostMessage(hwnd, message, wParam, lParam);
        if (ok) {
            *ok = posted;
        }
        return 0;
    }
    if (slot) {
        return slot->WaitResult(ok);
    }
    // Same thread: run the handler now, as a nested call.
    if (ok) {
        *ok = true;
    }
    return record->handler->HandleMessage(hwnd, message, wParam, lParam);
}

bool CWindowManager::SendCopyData(HWND hwnd, HWND from, ULONG_PTR tag, const std::string& bytes) {
    if (bytes.size() > CWindowDatagram::kMaxPayload) {
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(impl_->lock);
        const auto it = impl_->windows.find(hwnd);
        if (it != impl_->windows.end()) {
            it->second->loop->Post({hwnd, WM_COPYDATA, from, 0, std::make_shared<const std::string>(bytes), tag,
                                    nullptr});
            return true;
        }
    }
    if (hwnd == 0 || hwnd >= kLocalHandleBase) {
        return false;
    }
    WindowDatagram datagram;
    datagram.hwnd = hwnd;
    datagram.message = WM_COPYDATA;
    datagram.wParam = from;
    datagram.copyDataTag = tag;
    datagram.copyData = bytes;
    return CWindowDirectory::Send(hwnd, CWindowDatagram::Encode(datagram));
}

HWND CWindowManager::FindWindow(const std::wstring& className, const std::wstring& title) {
    {
        std::lock_guard<std::mutex> guard(impl_->lock);
        for (const auto& [hwnd, record] : impl_->windows) {
            if (record->className == className && record->title == title) {
                return hwnd;
            }
        }
    }
    HWND found = 0;
    for (const WindowMeta& meta : CWindowDirectory::ListMetas()) {
        if (!CWindowDirectory::IsAlive(meta)) {
            CWindowDirectory::Remove(meta.hwnd);
            continue;
        }
        if (found == 0 && meta.className == className && meta.title == title) {
            found = meta.hwnd;
        }
    }
    return found;
}

bool CWindowManager::IsWindow(HWND hwnd) {
    if (impl_->Find(hwnd)) {
        return true;
    }
    if (hwnd == 0 || hwnd >= kLocalHandleBase) {
        return false;
    }
    const auto meta = CWindowDirectory::ReadMeta(hwnd);
    if (!meta) {
        return false;
    }
    if (!CWindowDirectory::IsAlive(*meta)) {
        CWindowDirectory::Remove(hwnd);
        return false;
    }
    return true;
}

UINT_PTR CWindowManager::SetTimer(HWND hwnd, UINT_PTR id, unsigned ms) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    const auto it = impl_->windows.find(hwnd);
    if (it == impl_->windows.end()) {
        return 0;
    }
    WindowRecord& record = *it->second;
    const auto existing = record.timers.find(id);
    if (existing != record.timers.end()) {
        g_source_destroy(existing->second);
        g_source_unref(existing->second);
        record.timers.erase(existing);
    }
    GSource* source = g_timeout_source_new(ms);
    g_source_set_callback(source, &Impl::OnTimer, new TimerData{hwnd, id}, &Impl::FreeTimer);
    g_source_attach(source, static_cast<GMainContext*>(record.loop->NativeContext()));
    record.timers[id] = source;
    return id;
}

bool CWindowManager::KillTimer(HWND hwnd, UINT_PTR id) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    const auto it = impl_->windows.find(hwnd);
    if (it == impl_->windows.end()) {
        return false;
    }
    const auto timer = it->second->timers.find(id);
    if (timer == it->second->timers.end()) {
        return false;
    }
    g_source_destroy(timer->second);
    g_source_unref(timer->second);
    it->second->timers.erase(timer);
    return true;
}

void CWindowManager::Dispatch(const WindowMessage& message) {
    const auto record = impl_->Find(message.hwnd);
    if (!record) {
        if (message.sendSlot) {
            message.sendSlot->Complete(0, false);
        }
        return;
    }
    LRESULT result = 0;
    if (message.message == WM_COPYDATA && message.copyData) {
        COPYDATASTRUCT data;
        data.dwData = message.copyDataTag;
        data.cbData = static_cast<std::uint32_t>(message.copyData->size());
        data.lpData = message.copyData->data();
        result = record->handler->HandleMessage(message.hwnd, WM_COPYDATA, message.wParam,
                                                static_cast<LPARAM>(reinterpret_cast<std::intptr_t>(&data)));
    } else {
        result = record->handler->HandleMessage(message.hwnd, message.message, message.wParam, message.lParam);
    }
    if (message.sendSlot) {
        message.sendSlot->Complete(result, true);
    }
}

void CWindowManager::OnLoopDestroyed(CMessageLoop* loop) {
    std::vector<std::shared_ptr<WindowRecord>> gone;
    {
        std::lock_guard<std::mutex> guard(impl_->lock);
        for (auto it = impl_->windows.begin(); it != impl_->windows.end();) {
            if (it->second->loop == loop) {
                gone.push_back(it->second);
                it = impl_->windows.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& record : gone) {
        Impl::Teardown(*record);
    }
}

bool PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return CWindowManager::Instance().PostMessage(hwnd, message, wParam, lParam);
}

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return CWindowManager::Instance().SendMessage(hwnd, message, wParam, lParam);
}

HWND FindWindow(const std::wstring& className, const std::wstring& title) {
    return CWindowManager::Instance().FindWindow(className, title);
}

bool IsWindow(HWND hwnd) { return CWindowManager::Instance().IsWindow(hwnd); }
