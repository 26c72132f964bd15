// A thread's message queue and loop, running on a GLib main context so that GTK
// windows and our posted messages share one loop. Any thread may post; only the
// owning thread runs the loop and dispatches.
#pragma once

#include <functional>
#include <memory>
#include <thread>

#include "platform/message_types.h"

struct WindowMessage {
    HWND hwnd = 0;
    UINT message = WM_NULL;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    // Payload of a WM_COPYDATA record (the dispatcher turns it into a COPYDATASTRUCT).
    std::shared_ptr<const std::string> copyData;
    ULONG_PTR copyDataTag = 0;
    // Set for SendMessage from another thread: the dispatcher stores the result here.
    std::shared_ptr<struct SendSlot> sendSlot;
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

    // Thread-safe. False after the loop has been destroyed (never happens while
    // callers hold a loop pointer obtained under the window manager's lock).
    void Post(WindowMessage message);

    // Runs until WM_QUIT; returns the quit code (PostQuitMessage's argument).
    int Run();

    // A nested (modal) loop: runs until done() is true or WM_QUIT arrives.
    // Returns false on WM_QUIT; the quit stays pending so the outer loop ends too.
    bool RunModal(const std::function<bool()>& done);

    // Thread-safe: ends Run (and every nested loop) with the code.
    void Quit(int code);
    bool QuitRequested() const;

    // Wakes the loop so that it re-checks a modal loop's condition.
    void Wake();

    // Called for every message before dispatch; returning true consumes it.
    void SetPreTranslateHook(std::function<bool(const WindowMessage&)> hook);

    std::thread::id OwnerThread() const;

    // The GLib context this loop iterates (a GMainContext*), for the platform's own sources.
    void* NativeContext() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Ends the calling thread's loop with the code.
void PostQuitMessage(int code);
