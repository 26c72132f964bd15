// Window registry of the process: handles, handlers, sockets and timers.
#include "platform/window_manager.h"

#include <atomic>
#include <glib-unix.h>
#include <glib.h>
#include <map>
#include <mutex>
#include <set>

#include "platform/linux/send_slot.h"
#include "platform/linux/timer_state.h"
#include "platform/message_loop.h"
#include "platform/platform_log.h"
#include "platform/process_ancestry.h"
#include "platform/process_identity.h"
#include "platform/text_convert.h"
#include "platform/window_datagram.h"
#include "platform/window_directory.h"
#include "platform/window_socket.h"

namespace {

// Holds every window of this process by handle and routes messages to the loop of the thread that
// created each one. A window normally gets a shared handle and is published through
// CWindowDirectory, with a bound socket watched by a GLib source on its loop, so other processes
// can find and reach it; when publishing fails it gets a local handle at or above
// kLocalHandleBase. Posts, sends and timers find the record under Impl::lock and queue a
// WindowMessage on the owner's loop, which runs the handler through Dispatch; unknown shared
// handles are reached by datagram. SocketData tells the socket callback its window and descriptor.
struct SocketData {
    HWND hwnd;
    int fd;
};

// One window's state, shared between the map and callers that keep it after the lock is released.
// published means the meta was written and the socket source attached; fromOtherProcesses lists
// the messages accepted from socket datagrams; timers maps each id to its GLib source and the
// state its callback shares.
struct WindowRecord {
    HWND hwnd = 0;
    IWindowHandler* handler = nullptr;
    CMessageLoop* loop = nullptr;
    std::wstring className;
    std::wstring title;
    bool published = false;
    GSource* socketSource = nullptr;
    int socketFd = -1;
    std::set<UINT> fromOtherProcesses;
    struct Timer {
        GSource* source = nullptr;
        std::shared_ptr<TimerState> state;
    };
    std::map<UINT_PTR, Timer> timers;
};

// killed is set before the source goes, so OnTimer stops posting; the callback's own copy of the
// state is freed by FreeTimer when GLib drops the callback data.
void StopTimer(WindowRecord::Timer& timer) {
    timer.state->killed = true;
    g_source_destroy(timer.source);
    g_source_unref(timer.source);
}

// Handles of windows that could not be published; kept above the shared range
// so they never collide with handles of other processes' published windows.
constexpr HWND kLocalHandleBase = 0x100000000ULL;

} // namespace

// lock guards windows and nextLocal and is taken by every lookup; handlers are called without it,
// so they may call back into the manager.
struct CWindowManager::Impl {
    std::mutex lock;
    std::map<HWND, std::shared_ptr<WindowRecord>> windows;
    HWND nextLocal = kLocalHandleBase;

    // The shared reference keeps the record valid after the lock is released, even if the window
    // is destroyed meanwhile.
    std::shared_ptr<WindowRecord> Find(HWND hwnd) {
        std::lock_guard<std::mutex> guard(lock);
        const auto it = windows.find(hwnd);
        return it == windows.end() ? nullptr : it->second;
    }

    // Runs on the owner's loop at each expiry. While pending is set, further expiries are dropped
    // rather than queued; when the post fails, pending is cleared so the next expiry tries again.
    // The source keeps running until StopTimer destroys it.
    static gboolean OnTimer(gpointer data) {
        const auto& timer = *static_cast<std::shared_ptr<TimerState>*>(data);
        if (timer->killed || timer->pending.exchange(true)) {
            return G_SOURCE_CONTINUE; // its previous expiry has not been handled yet
        }
        if (!CWindowManager::Instance().impl_->PostTimer(timer)) {
            timer->pending = false;
        }
        return G_SOURCE_CONTINUE;
    }

    // Frees the heap copy of the shared pointer that SetTimer gives the source as callback data.
    static void FreeTimer(gpointer data) { delete static_cast<std::shared_ptr<TimerState>*>(data); }

    // Posts WM_TIMER with the timer id in wParam and the state attached; false when the window is
    // gone or its loop refuses the post.
    bool PostTimer(const std::shared_ptr<TimerState>& timer) {
        std::lock_guard<std::mutex> guard(lock);
        const auto it = windows.find(timer->hwnd);
        if (it == windows.end()) {
            return false;
        }
        WindowMessage message{timer->hwnd, WM_TIMER, timer->id, 0, nullptr, 0, nullptr, nullptr, timer};
        return it->second->loop->Post(std::move(message));
    }

    // Root, this process and the processes it started may reach its windows; the
    // desktop user's other processes may not, whatever the folder modes allow.
    static bool IsTrustedSender(const ReceivedDatagram& received) {
        // A datagram without kernel credentials is refused, and so is pid 0 unless the uid is 0.
        return received.senderKnown &&
               (received.senderUid == 0 || (received.senderPid != 0 && IsSelfOrDescendant(received.senderPid)));
    }

    // Even a trusted sender is refused unless AcceptFromOtherProcesses listed this message for
    // this window.
    bool AcceptsFromOtherProcesses(HWND hwnd, UINT message) {
        std::lock_guard<std::mutex> guard(lock);
        const auto it = windows.find(hwnd);
        return it != windows.end() && it->second->fromOtherProcesses.count(message) != 0;
    }

    // Reads every waiting datagram; malformed ones, ones from untrusted senders and
    // messages the window does not take from other processes are dropped with a log line.
    static gboolean OnSocket(gint fd, GIOCondition, gpointer data) {
        // sock stays valid until FreeSocket, which GLib calls once Teardown destroys the source.
        const auto* sock = static_cast<SocketData*>(data);
        CWindowManager& manager = CWindowManager::Instance();
        // Loops until Receive has nothing more, so one wakeup drains every datagram; the buffer
        // fits the largest valid datagram, so a truncated one is oversize and dropped as
        // malformed.
        while (const auto received =
                   CWindowSocket::Receive(fd, CWindowDatagram::kHeaderSize + CWindowDatagram::kMaxPayload)) {
            const auto datagram =
                received->truncated ? std::nullopt : CWindowDatagram::Decode(received->bytes, sock->hwnd);
            if (!datagram) {
                PlatformLog(2, "[WARN] platform, dropped malformed window datagram, size=[%zu], hwnd=[%llx]",
                            received->bytes.size(), static_cast<unsigned long long>(sock->hwnd));
                continue;
            }
            if (!IsTrustedSender(*received) ||
                !manager.impl_->AcceptsFromOtherProcesses(sock->hwnd, datagram->message)) {
                PlatformLog(2,
                            "[WARN] platform, refused window message=[0x%x] hwnd=[%llx] from pid=[%u] uid=[%u] "
                            "credentials=[%d]",
                            datagram->message, static_cast<unsigned long long>(sock->hwnd), received->senderPid,
                            received->senderUid, received->senderKnown ? 1 : 0);
                continue;
            }
            // Accepted messages go through the same calls as local ones, which take lock, so none
            // is held here; WM_COPYDATA carries the sender handle in wParam, plus its tag and
            // bytes.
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
        for (auto& [id, timer] : record.timers) {
            StopTimer(timer);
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
        CWindowSocket::Close(record.socketFd);
        record.socketFd = -1;
    }
};

CWindowManager& CWindowManager::Instance() {
    static CWindowManager* manager = new CWindowManager(); // lives until exit; loops may end late
    return *manager;
}

CWindowManager::CWindowManager() : impl_(std::make_unique<Impl>()) {}
CWindowManager::~CWindowManager() = default;

// Must run on a thread with a current CMessageLoop; returns 0 without one or without a handler.
// Publishing goes in order: allocate a shared handle, bind its socket, write its meta. When any
// step fails, whatever was made is undone and the window gets the next local handle, reachable
// from this process only.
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
        record->socketFd = CWindowSocket::Bind(CWindowDirectory::SocketPath(record->hwnd));
    }
    if (record->socketFd >= 0) {
        // The socket is bound before the meta exists, so a reader that finds the meta can send.
        record->published = CWindowDirectory::WriteMeta({record->hwnd, CurrentProcessId(), className, title});
    }
    if (!record->published) {
        PlatformLog(2, "[WARN] platform, window is not reachable from other processes");
        CWindowSocket::Close(record->socketFd);
        record->socketFd = -1;
        if (record->hwnd != 0) {
            CWindowDirectory::Remove(record->hwnd);
        }
        std::lock_guard<std::mutex> guard(impl_->lock);
        // Local handles start at kLocalHandleBase and only grow, so none is handed out twice
        // within the process.
        record->hwnd = impl_->nextLocal++;
    } else {
        // GLib owns data from here and frees it through FreeSocket.
        auto* data = new SocketData{record->hwnd, record->socketFd};
        record->socketSource = g_unix_fd_source_new(record->socketFd, G_IO_IN);
        g_source_set_callback(record->socketSource, G_SOURCE_FUNC(&Impl::OnSocket), data, &Impl::FreeSocket);
        g_source_attach(record->socketSource, static_cast<GMainContext*>(loop->NativeContext()));
    }
    std::lock_guard<std::mutex> guard(impl_->lock);
    // The record becomes visible to lookups only after its socket source is attached.
    impl_->windows[record->hwnd] = record;
    return record->hwnd;
}

// Takes the record out of the map under the lock, then tears it down and calls Discard on its loop
// outside it; an unknown or already destroyed handle gives false.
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
    record->loop->Discard(hwnd);
    return true;
}

// A published window's meta is rewritten so FindWindow in other processes matches the new title; a
// failed rewrite is ignored.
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

// Adds to the set without clearing it, so repeated calls accumulate messages.
bool CWindowManager::AcceptFromOtherProcesses(HWND hwnd, std::initializer_list<UINT> messages) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    const auto it = impl_->windows.find(hwnd);
    if (it == impl_->windows.end()) {
        return false;
    }
    it->second->fromOtherProcesses.insert(messages.begin(), messages.end());
    return true;
}

// A window found here gets the message on its loop. Otherwise 0, unknown local handles, WM_QUIT
// and WM_COPYDATA are refused, and anything else is sent as a datagram to the handle's socket
// without first checking its registration.
bool CWindowManager::PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    {
        std::lock_guard<std::mutex> guard(impl_->lock);
        const auto it = impl_->windows.find(hwnd);
        if (it != impl_->windows.end()) {
            return it->second->loop->Post({hwnd, message, wParam, lParam, nullptr, 0, nullptr, nullptr, nullptr});
        }
    }
    if (hwnd == 0 || hwnd >= kLocalHandleBase || message == WM_QUIT) {
        return false;
    }
    if (message == WM_COPYDATA) {
        PlatformLog(2, "[WARN] platform, WM_COPYDATA to another process goes through SendCopyData, hwnd=[%llx]",
                    static_cast<unsigned long long>(hwnd));
        return false;
    }
    WindowDatagram datagram;
    datagram.hwnd = hwnd;
    datagram.message = message;
    datagram.wParam = wParam;
    datagram.lParam = lParam;
    return CWindowDirectory::Send(hwnd, CWindowDatagram::Encode(datagram));
}

// lParam is the raw payload pointer while the message holds the shared_ptr, keeping the object
// alive as long as the message does. A pointer never leaves the process: a shared handle not found
// here is only logged and refused.
bool CWindowManager::PostPayload(HWND hwnd, UINT message, WPARAM wParam, std::shared_ptr<void> payload) {
    {
        std::lock_guard<std::mutex> guard(impl_->lock);
        const auto it = impl_->windows.find(hwnd);
        if (it != impl_->windows.end()) {
            const LPARAM lParam = static_cast<LPARAM>(reinterpret_cast<std::intptr_t>(payload.get()));
            return it->second->loop->Post(
                {hwnd, message, wParam, lParam, nullptr, 0, nullptr, std::move(payload), nullptr});
        }
    }
    if (hwnd != 0 && hwnd < kLocalHandleBase) {
        PlatformLog(2, "[WARN] platform, refused a pointer for another process, message=[0x%x] hwnd=[%llx]", message,
                    static_cast<unsigned long long>(hwnd));
    }
    return false; // the payload goes with the last reference
}

// A handle not found here is posted and returns 0, with ok telling whether the post went out. A
// window of another thread gets the message with a SendSlot, and the result comes from
// AwaitSendSlot once Dispatch completes the slot. On the owner thread the handler runs directly.
// The post happens under the lock, so the window cannot leave the map between lookup and queueing.
LRESULT CWindowManager::SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool* ok) {
    std::shared_ptr<WindowRecord> record;
    std::shared_ptr<SendSlot> slot;
    bool queued = false;
    {
        std::lock_guard<std::mutex> guard(impl_->lock);
        const auto it = impl_->windows.find(hwnd);
        if (it != impl_->windows.end()) {
            record = it->second;
            if (record->loop->OwnerThread() != std::this_thread::get_id()) {
                slot = CMessageLoop::MakeSendSlot();
                queued = record->loop->Post({hwnd, message, wParam, lParam, nullptr, 0, slot, nullptr, nullptr});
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
        if (!queued) { // the owner's loop is ending and will not answer
            if (ok) {
                *ok = false;
            }
            return 0;
        }
        return CMessageLoop::AwaitSendSlot(*slot, ok);
    }
    // Same thread: run the handler now, as a nested call.
    if (ok) {
        *ok = true;
    }
    return record->handler->HandleMessage(hwnd, message, wParam, lParam);
}

// Bytes over kMaxPayload are refused for every target. A window found here gets its own copy of
// the bytes on its loop; a shared handle not found here gets a datagram carrying tag, bytes and
// from in wParam.
bool CWindowManager::SendCopyData(HWND hwnd, HWND from, ULONG_PTR tag, const std::string& bytes) {
    if (bytes.size() > CWindowDatagram::kMaxPayload) {
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(impl_->lock);
        const auto it = impl_->windows.find(hwnd);
        if (it != impl_->windows.end()) {
            return it->second->loop->Post({hwnd, WM_COPYDATA, from, 0, std::make_shared<const std::string>(bytes), tag,
                                           nullptr, nullptr, nullptr});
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

// Local windows are searched first. Then every registration is read and dead ones are removed,
// even after a match, so a search also clears stale entries; the first live match in ListMetas
// order wins, and 0 means none.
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

// A window found here counts at once; a shared handle counts only when its meta parses and IsAlive
// holds, and a dead registration is removed on the way.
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

// A timer with the same id is replaced, so it restarts with the new interval; an unknown window
// gives 0. The source is attached to the window's loop context, so expiries run on the owner
// thread, and the callback holds its own heap shared_ptr to the state, freed by FreeTimer.
UINT_PTR CWindowManager::SetTimer(HWND hwnd, UINT_PTR id, unsigned ms) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    const auto it = impl_->windows.find(hwnd);
    if (it == impl_->windows.end()) {
        return 0;
    }
    WindowRecord& record = *it->second;
    const auto existing = record.timers.find(id);
    if (existing != record.timers.end()) {
        StopTimer(existing->second);
        record.timers.erase(existing);
    }
    WindowRecord::Timer timer;
    timer.state = std::make_shared<TimerState>();
    timer.state->hwnd = hwnd;
    timer.state->id = id;
    timer.source = g_timeout_source_new(ms);
    g_source_set_callback(timer.source, &Impl::OnTimer, new std::shared_ptr<TimerState>(timer.state), &Impl::FreeTimer);
    g_source_attach(timer.source, static_cast<GMainContext*>(record.loop->NativeContext()));
    record.timers[id] = timer;
    return id;
}

// Gives false for an unknown window or id; it stops the source and leaves the loop's queue alone.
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
    StopTimer(timer->second);
    it->second->timers.erase(timer);
    return true;
}

// Called by the loop for each queued message. A window destroyed after queueing still completes a
// waiting send slot, with ok false, so its sender gets an answer. For WM_COPYDATA the bytes are
// wrapped in a COPYDATASTRUCT on the stack and lParam points to it, valid only during the handler
// call.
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

// Takes every window of the ending loop out of the map under the lock and tears them down outside
// it; unlike DestroyWindowHandle, it does not call Discard on the loop.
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

// No ok pointer is passed, so a failed send and a handler result of 0 look the same here.
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return CWindowManager::Instance().SendMessage(hwnd, message, wParam, lParam);
}

HWND FindWindow(const std::wstring& className, const std::wstring& title) {
    return CWindowManager::Instance().FindWindow(className, title);
}

bool IsWindow(HWND hwnd) {
    return CWindowManager::Instance().IsWindow(hwnd);
}
