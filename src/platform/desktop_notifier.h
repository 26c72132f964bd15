// Desktop notifications (the balloons of the installer's notification-area
// icon), sent to the notification server on the desktop user's session bus.
// Best effort: without a bus or a server nothing is shown and nothing waits.
// Use from one thread, which runs a message loop: the bus's answers and the
// click handler arrive through it.
#pragma once

#include <functional>
#include <memory>
#include <string>

class CDesktopNotifier {
public:
    // appName: the name the server shows as the sender.
    explicit CDesktopNotifier(std::wstring appName);
    ~CDesktopNotifier(); // closes the notification it shows
    CDesktopNotifier(const CDesktopNotifier&) = delete;
    CDesktopNotifier& operator=(const CDesktopNotifier&) = delete;

    // Shows a silent notification with title and body that closes after
    // timeoutMs (0: the server's usual time). It replaces the one this notifier
    // showed before. Returns at once; the bus is opened on first use.
    void Show(const std::wstring& title, const std::wstring& body, int timeoutMs);
    // Closes the notification shown, if any.
    void Close();
    // Called on the notifier's thread when the user clicks the notification
    // shown last (not one it replaced or closed).
    void SetClickHandler(std::function<void()> handler);

    // Tests: no call to the bus is waiting for its answer (the open included).
    bool Idle() const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};
