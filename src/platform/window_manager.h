// Window handles, their handlers and message delivery within the process and to
// other processes. A handle is a positive number unique on the machine; each
// window is reachable from other processes through a datagram socket in the
// runtime folder (see CWindowDirectory).
#pragma once

#include <initializer_list>
#include <memory>
#include <string>

#include "platform/message_types.h"

class CMessageLoop;
struct WindowMessage;

class CWindowManager {
public:
    static CWindowManager& Instance();

    // Registers a window on the calling thread's loop (which must exist) and
    // publishes it to other processes. 0 when there is no loop.
    HWND CreateWindowHandle(const std::wstring& className, const std::wstring& title, IWindowHandler* handler);
    // Unregisters a window; messages still queued for it are dropped. Owner thread only.
    bool DestroyWindowHandle(HWND hwnd);
    bool SetWindowTitle(HWND hwnd, const std::wstring& title);

    // The messages a window takes from other processes (none until this is called).
    // Even these are taken only from root or from this process and its descendants;
    // everything else that arrives at the window's socket is dropped with a log line.
    bool AcceptFromOtherProcesses(HWND hwnd, std::initializer_list<UINT> messages);

    // Queues a message for a window of this process, or sends it to the window's
    // socket when it belongs to another process. False when the window does not
    // exist, and for WM_COPYDATA to another process (its lParam is a pointer: use
    // SendCopyData).
    bool PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    // Queues a message that owns its parameter: the handler finds the object's
    // address in lParam for the length of the call (it may move the contents out),
    // and the object is freed after the call, or when the message is dropped
    // because the window or its loop went away. Windows of this process only: a
    // pointer means nothing elsewhere, so any other window refuses it (false).
    template <class T> bool PostOwnedMessage(HWND hwnd, UINT message, WPARAM wParam, std::unique_ptr<T> payload) {
        return PostPayload(hwnd, message, wParam, std::shared_ptr<void>(std::move(payload)));
    }

    // Runs the handler and returns its result: directly on the owner thread,
    // through the owner's queue (waiting) from another thread of this process.
    // To another process the message is delivered like PostMessage and the result is 0.
    // ok (optional) tells whether the message reached a window.
    LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool* ok = nullptr);

    // WM_COPYDATA: the bytes are copied; the handler sees a COPYDATASTRUCT in lParam
    // and the sender's handle in wParam. False when the window does not exist.
    bool SendCopyData(HWND hwnd, HWND from, ULONG_PTR tag, const std::string& bytes);

    // A window of any process by class and title (exact), or 0. Entries of dead
    // processes are removed on the way.
    HWND FindWindow(const std::wstring& className, const std::wstring& title);
    bool IsWindow(HWND hwnd);

    // Posts WM_TIMER (wParam = id) to the window every ms milliseconds until KillTimer.
    // Expiries coalesce: while a timer's WM_TIMER waits in the queue, it posts no
    // other, and none arrives after KillTimer. Setting an existing id restarts it.
    // Returns the id, or 0 for an unknown window.
    UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, unsigned ms);
    bool KillTimer(HWND hwnd, UINT_PTR id);

    // Delivers a message taken from a loop's queue to its window (loop use only).
    void Dispatch(const WindowMessage& message);
    // Forgets every window of a loop that is going away (loop use only).
    void OnLoopDestroyed(CMessageLoop* loop);

private:
    bool PostPayload(HWND hwnd, UINT message, WPARAM wParam, std::shared_ptr<void> payload);

    CWindowManager();
    ~CWindowManager();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Short forms of the window manager's operations.
bool PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
HWND FindWindow(const std::wstring& className, const std::wstring& title);
bool IsWindow(HWND hwnd);
