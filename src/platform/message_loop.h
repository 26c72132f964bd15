// A thread's message queue and loop, running on a GLib main context so that GTK
// windows and our posted messages share one loop. Any thread may post; only the
// owning thread runs the loop and dispatches.
#pragma once

#include <functional>
#include <memory>
#include <thread>

#include "platform/message_types.h"

struct SendSlot;
struct TimerState;

struct WindowMessage {
    HWND hwnd = 0;
    UINT message = WM_NULL;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    // Payload of a WM_COPYDATA record (the dispatcher turns it into a COPYDATASTRUCT).
    std::shared_ptr<const std::string> copyData;
    ULONG_PTR copyDataTag = 0;
    // Set for SendMessage from another thread: the dispatcher stores the result here.
    std::shared_ptr<SendSlot> sendSlot;
    // An object the message owns: lParam points at it while the handler runs, and
    // it is freed with the message, whether delivered or dropped.
    std::shared_ptr<void> payload;
    // The timer behind a WM_TIMER message (at most one such message waits per timer).
    std::shared_ptr<TimerState> timer;
};

class CMessageLoop {
public:
    // Binds to the calling thread. With ownContext false the loop uses the
    // thread's default GLib context (the global default on the main thread, where
    // GTK runs); with true it makes a fresh context for a worker thread.
    explicit CMessageLoop(bool ownContext = false);
    ~CMessageLoop();
    CMessageLoop(const CMessageLoop&) = delete;
    CMessageLoop& operator=(const CMessageLoop&) = delete;

    // The loop of the calling thread, or null.
    static CMessageLoop* Current();

    // Thread-safe. Queues the message; a call sent from another thread (sendSlot
    // set) is refused with false once a quit has been requested, so that its
    // sender does not wait for a loop that will not answer.
    bool Post(WindowMessage message);

    // Drops the queued messages of a window that is going away (their payloads are
    // freed and their senders told the message was not delivered). Thread-safe.
    void Discard(HWND hwnd);

    // Runs until WM_QUIT; returns the quit code (PostQuitMessage's argument).
    int Run();

    // A nested (modal) loop: runs until done() is true or WM_QUIT arrives.
    // Returns false on WM_QUIT; the quit stays pending so the outer loop ends too.
    bool RunModal(const std::function<bool()>& done);

    // Thread-safe: ends Run (and every nested loop) with the code. Calls other
    // threads are waiting on are answered as not delivered, and new ones refused,
    // until Run is entered again.
    void Quit(int code);
    bool QuitRequested() const;

    // Wakes the loop so that it re-checks a modal loop's condition.
    void Wake();

    // Called for every message before dispatch; returning true consumes it.
    void SetPreTranslateHook(std::function<bool(const WindowMessage&)> hook);

    std::thread::id OwnerThread() const;

    // The GLib context this loop iterates (a GMainContext*), for the platform's own sources.
    void* NativeContext() const;

    // Cross-thread SendMessage (window manager use): a slot answered through the
    // calling thread's loop when it has one, and the wait for that answer. While
    // it waits, a thread with a loop keeps answering the calls other threads send
    // to it, so two threads sending to each other do not block each other.
    static std::shared_ptr<SendSlot> MakeSendSlot();
    static LRESULT AwaitSendSlot(SendSlot& slot, bool* delivered);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Ends the calling thread's loop with the code.
void PostQuitMessage(int code);
