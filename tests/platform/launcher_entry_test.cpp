// The launcher entry's signals as a dock on the user's bus sees them: the
// progress, the error state, nothing repeated, the entry cleared at the end,
// and names that cannot be a desktop file refused.
#include "platform/launcher_entry.h"

#include <gtest/gtest.h>
#include <memory>

#include "tests/platform/private_session_bus.h"

namespace {

struct Update {
    std::string sender;
    std::string uri;
    double progress = -1;
    bool visible = false;
    bool urgent = false;
};

// A dock: listens to every launcher-entry update on the bus.
class LauncherEntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bus_.Start()) << "the test's dbus-daemon did not start (scripts/setup installs dbus-daemon)";
        dock_ = bus_.Connect();
        ASSERT_NE(dock_, nullptr);
        subscription_ = g_dbus_connection_signal_subscribe(
            dock_, nullptr, "com.canonical.Unity.LauncherEntry", "Update", nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*, GVariant* parameters,
               gpointer data) {
                auto* updates = static_cast<std::vector<Update>*>(data);
                Update update;
                update.sender = sender;
                const gchar* uri = nullptr;
                GVariant* properties = nullptr;
                g_variant_get(parameters, "(&s@a{sv})", &uri, &properties);
                update.uri = uri;
                g_variant_lookup(properties, "progress", "d", &update.progress);
                gboolean visible = FALSE;
                gboolean urgent = FALSE;
                g_variant_lookup(properties, "progress-visible", "b", &visible);
                g_variant_lookup(properties, "urgent", "b", &urgent);
                update.visible = visible;
                update.urgent = urgent;
                g_variant_unref(properties);
                updates->push_back(update);
            },
            &updates_, nullptr);
        // The match rule is in place once the daemon has answered a later call.
        ASSERT_GE(BusUserOf(dock_, g_dbus_connection_get_unique_name(dock_)), 0);
    }
    void TearDown() override {
        if (dock_ != nullptr) {
            g_dbus_connection_signal_unsubscribe(dock_, subscription_);
            g_dbus_connection_close_sync(dock_, nullptr, nullptr);
            g_object_unref(dock_);
        }
    }

    CPrivateSessionBus bus_;
    GDBusConnection* dock_ = nullptr;
    guint subscription_ = 0;
    std::vector<Update> updates_;
};

TEST_F(LauncherEntryTest, ProgressErrorAndClearReachTheDockOnceEach) {
    {
        CLauncherEntry entry("zel-setup.desktop");
        entry.SetProgress(45);
        ASSERT_TRUE(PumpUntil([&] { return updates_.size() == 1; }));
        EXPECT_EQ(updates_[0].uri, "application://zel-setup.desktop");
        EXPECT_DOUBLE_EQ(updates_[0].progress, 0.45);
        EXPECT_TRUE(updates_[0].visible);
        EXPECT_FALSE(updates_[0].urgent);
        EXPECT_EQ(BusUserOf(dock_, updates_[0].sender), bus_.Uid());

        entry.SetProgress(45); // unchanged: nothing sent
        entry.SetError();
        ASSERT_TRUE(PumpUntil([&] { return updates_.size() >= 2; }));
        EXPECT_FALSE(updates_[1].visible);
        EXPECT_TRUE(updates_[1].urgent);

        // The blink alternates full and empty bars.
        entry.SetProgress(100);
        entry.SetProgress(0);
        ASSERT_TRUE(PumpUntil([&] { return updates_.size() >= 4; }));
        EXPECT_DOUBLE_EQ(updates_[2].progress, 1.0);
        EXPECT_DOUBLE_EQ(updates_[3].progress, 0.0);
        EXPECT_TRUE(updates_[3].visible);
        EXPECT_FALSE(updates_[3].urgent);
    }
    // The entry leaves nothing behind on the launcher.
    ASSERT_TRUE(PumpUntil([&] { return updates_.size() >= 5; }));
    EXPECT_FALSE(updates_[4].visible);
    EXPECT_FALSE(updates_[4].urgent);
    // The bar never got an unchanged value twice in a row.
    for (std::size_t i = 1; i < updates_.size(); ++i) {
        EXPECT_FALSE(updates_[i].progress == updates_[i - 1].progress &&
                     updates_[i].visible == updates_[i - 1].visible && updates_[i].urgent == updates_[i - 1].urgent)
            << "update " << i << " repeats the one before";
    }
}

TEST_F(LauncherEntryTest, ProgressIsClampedAndBadNamesAreRefused) {
    struct Case {
        int percent;
        double progress;
    };
    const Case cases[] = {{250, 1.0}, {-3, 0.0}, {7, 0.07}};
    {
        for (const char* bad : {"", "../zel.desktop", "zel setup.desktop", ".desktop", "a/b.desktop"}) {
            CLauncherEntry refused(bad);
            refused.SetProgress(50);
            refused.SetError();
        }
        CLauncherEntry entry("zel.desktop");
        for (const Case& c : cases) {
            const std::size_t before = updates_.size();
            entry.SetProgress(c.percent);
            ASSERT_TRUE(PumpUntil([&] { return updates_.size() > before; })) << "percent " << c.percent;
        }
    }
    ASSERT_TRUE(PumpUntil([&] { return updates_.size() >= 4; }));
    // The refused names sent nothing: every update is the good entry's.
    for (const Update& update : updates_) {
        EXPECT_EQ(update.uri, "application://zel.desktop");
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_DOUBLE_EQ(updates_[i].progress, cases[i].progress) << "percent " << cases[i].percent;
    }
}

} // namespace
