// Desktop notifications on the desktop user's bus: what the server receives,
// whose connection it comes from, replacing and closing, the click coming back
// from the server that showed the notification and from nobody else, and a
// missing or foreign bus costing nothing.
#include "platform/desktop_notifier.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/linux/desktop_user_bus.h"
#include "platform/linux/scoped_fd.h"
#include "tests/platform/private_session_bus.h"

namespace {

class DesktopNotifierTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bus_.Start()) << "the test's dbus-daemon did not start (scripts/setup installs dbus-daemon)";
        serverConnection_ = bus_.Connect();
        ASSERT_NE(serverConnection_, nullptr);
        server_ = std::make_unique<CTestNotificationServer>(serverConnection_);
        ASSERT_TRUE(server_->Ready());
    }
    void TearDown() override {
        server_.reset();
        if (serverConnection_ != nullptr) {
            g_dbus_connection_close_sync(serverConnection_, nullptr, nullptr);
            g_object_unref(serverConnection_);
        }
    }

    CPrivateSessionBus bus_;
    GDBusConnection* serverConnection_ = nullptr;
    std::unique_ptr<CTestNotificationServer> server_;
};

TEST_F(DesktopNotifierTest, NotificationReachesTheServerFromTheDesktopUser) {
    CDesktopNotifier notifier(L"Zel Setup");
    notifier.Show(L"Product \u00e9 ready", L"Downloading 45%", 1000);
    ASSERT_TRUE(PumpUntil([&] { return server_->notified.size() == 1 && notifier.Idle(); }));
    const NotifyCall call = server_->notified[0]; // a copy: the server keeps adding
    EXPECT_EQ(call.appName, "Zel Setup");
    EXPECT_EQ(call.summary, "Product \xc3\xa9 ready");
    EXPECT_EQ(call.body, "Downloading 45%");
    EXPECT_EQ(call.timeoutMs, 1000);
    EXPECT_EQ(call.replacesId, 0u);
    ASSERT_GE(call.actions.size(), 2u);
    EXPECT_EQ(call.actions[0], "default");
    EXPECT_EQ(call.hints.count("suppress-sound"), 1u);
    EXPECT_EQ(call.hints.at("suppress-sound"), "true");
    // The bus knows the sender as the desktop user, whoever this process is.
    EXPECT_EQ(call.senderUid, bus_.Uid());

    // The next one replaces it; a zero time-out leaves the time to the server.
    notifier.Show(L"Product", L"Downloading 80%", 0);
    ASSERT_TRUE(PumpUntil([&] { return server_->notified.size() == 2 && notifier.Idle(); }));
    EXPECT_EQ(server_->notified[1].replacesId, call.id);
    EXPECT_EQ(server_->notified[1].timeoutMs, -1);
}

TEST_F(DesktopNotifierTest, RootIsRefusedByTheUsersBusButTheNotifierIsNot) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the refusal concerns root";
    }
    // A connection made by root itself is refused by the user's daemon...
    GError* error = nullptr;
    GDBusConnection* direct = g_dbus_connection_new_for_address_sync(
        ("unix:path=" + bus_.SocketPath()).c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    EXPECT_EQ(direct, nullptr);
    if (direct != nullptr) {
        g_object_unref(direct);
    } else {
        g_error_free(error);
    }
    // ... while the notifier gets through.
    CDesktopNotifier notifier(L"Zel Setup");
    notifier.Show(L"t", L"b", 1000);
    ASSERT_TRUE(PumpUntil([&] { return !server_->notified.empty() && notifier.Idle(); }));
    EXPECT_EQ(server_->notified[0].senderUid, bus_.Uid());
}

TEST_F(DesktopNotifierTest, ShowsWhileOneIsUnansweredKeepOnlyTheLast) {
    CDesktopNotifier notifier(L"Zel Setup");
    notifier.Show(L"t", L"first", 1000);
    notifier.Show(L"t", L"second", 1000);
    notifier.Show(L"t", L"third", 1000);
    ASSERT_TRUE(PumpUntil([&] { return server_->notified.size() == 2 && notifier.Idle(); }));
    EXPECT_EQ(server_->notified[0].body, "first");
    EXPECT_EQ(server_->notified[1].body, "third");
    EXPECT_EQ(server_->notified[1].replacesId, server_->notified[0].id);
}

TEST_F(DesktopNotifierTest, CloseAndDestructionCloseTheShownNotification) {
    {
        CDesktopNotifier notifier(L"Zel Setup");
        notifier.Show(L"t", L"b", 1000);
        // Closed before the server answered: closed once the id is known.
        notifier.Close();
        ASSERT_TRUE(PumpUntil([&] { return server_->closed.size() == 1; }));
        EXPECT_EQ(server_->closed[0], server_->notified.at(0).id);
        notifier.Close(); // nothing shown: nothing sent
        notifier.Show(L"t", L"again", 1000);
        ASSERT_TRUE(PumpUntil([&] { return server_->notified.size() == 2 && notifier.Idle(); }));
        EXPECT_EQ(server_->notified[1].replacesId, 0u) << "a closed notification is not replaced";
    }
    ASSERT_TRUE(PumpUntil([&] { return server_->closed.size() == 2; }));
    EXPECT_EQ(server_->closed[1], server_->notified[1].id);
}

TEST_F(DesktopNotifierTest, OnlyTheServersClickOnTheShownNotificationIsReported) {
    CDesktopNotifier notifier(L"Zel Setup");
    int clicks = 0;
    notifier.SetClickHandler([&] { ++clicks; });
    notifier.Show(L"t", L"b", 1000);
    ASSERT_TRUE(PumpUntil([&] { return server_->notified.size() == 1 && notifier.Idle(); }));
    const unsigned id = server_->notified[0].id;

    // Another program of the user sends the click straight to the notifier,
    // and then has the daemon answer it (so its signal was routed first).
    GDBusConnection* other = bus_.Connect();
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(g_dbus_connection_emit_signal(other, server_->notified[0].sender.c_str(),
                                              "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                              "ActionInvoked", g_variant_new("(us)", id, "default"), nullptr));
    EXPECT_GE(BusUserOf(other, server_->notified[0].sender), 0);
    // The server's own signals for another notification or action come first.
    server_->EmitActionInvoked(id + 1, "default");
    server_->EmitActionInvoked(id, "other");
    server_->EmitActionInvoked(id, "default");
    ASSERT_TRUE(PumpUntil([&] { return clicks > 0; }));
    EXPECT_EQ(clicks, 1);

    // Once the server says it closed, its clicks on that id are stale. (The
    // server's signals reach the notifier before its answer to the next Show.)
    server_->EmitClosed(id, 2);
    server_->EmitActionInvoked(id, "default");
    notifier.Show(L"t", L"next", 1000);
    ASSERT_TRUE(PumpUntil([&] { return server_->notified.size() == 2 && notifier.Idle(); }));
    EXPECT_EQ(clicks, 1);
    server_->EmitActionInvoked(server_->notified[1].id, "default");
    ASSERT_TRUE(PumpUntil([&] { return clicks >= 2; }));
    EXPECT_EQ(clicks, 2);
    g_object_unref(other);
}

// Without a bus socket, or with one that another user serves, the notifier
// sends nothing, waits for nothing and leaves no child behind.
TEST(DesktopNotifierWithoutBusTest, NothingIsSentAndNothingWaits) {
    CPrivateSessionBus bus; // runtime folder, no daemon
    {
        CDesktopNotifier notifier(L"Zel Setup");
        notifier.Show(L"t", L"b", 1000);
        EXPECT_TRUE(PumpUntil([&] { return notifier.Idle(); }));
    }
    if (::geteuid() != 0) {
        return;
    }
    // A listening socket in the user's folder, owned by the user but served by
    // root: the connection made as the user reaches root, and is not used.
    CScopedFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ::strncpy(address.sun_path, bus.SocketPath().c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(listener.Get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener.Get(), 4), 0);
    ASSERT_EQ(::chown(bus.SocketPath().c_str(), bus.Uid(), bus.Uid()), 0);
    ASSERT_EQ(::chmod(bus.SocketPath().c_str(), 0600), 0);
    {
        CDesktopNotifier notifier(L"Zel Setup");
        notifier.Show(L"t", L"b", 1000);
        EXPECT_TRUE(PumpUntil([&] { return notifier.Idle(); }));
    }
    CScopedFd accepted(::accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_GE(accepted.Get(), 0) << "the user's connection should have reached the listener";
    char byte = 0;
    EXPECT_EQ(::read(accepted.Get(), &byte, 1), 0) << "not one byte of the bus protocol may go to root's listener";
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD) << "the connecting child must be reaped";
}

} // namespace
