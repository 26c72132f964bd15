// The progress model as tables: download share in both modes, the ramp and its
// caps, the shown value that never falls, the installer's percentage near the
// end, the remaining time and the installing threshold.
#include "install/progress_model.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

// One mebibyte, 1,048,576 bytes. Package sizes and byte counts below are multiples of it, so the
// expected speeds and times stay readable.
constexpr std::int64_t kMiB = 1024 * 1024;

// Each row builds a fresh model, so nothing carries between rows. Normal rows scale the byte
// fraction to 70 and then by started over tasks. For example, 500 of 1000 bytes with one of one
// task started gives 0.5 × 70 = 35, and 1 of 3 gives 23.33, cut to 23.
TEST(ProgressModelTest, DownloadShareInBothModes) {
    struct Case {
        const char* name;
        bool privacy;
        double sharePoint;
        std::int64_t total;
        std::int64_t downloaded;
        int tasks;
        int started;
        int share; // -1: nothing computed
    };
    // In privacy rows the share point maps to 80. Below it the share is (fraction of the
    // point)^0.6 × 80; above it the share rises linearly to 90, so 70 of 100 with point 40 gives
    // 80 + (30 / 60) × 10 = 85. The point itself is held within 10..80. The INT64_MAX and
    // INT64_MIN rows check that extreme byte counts still land on 70, 90 or 0.
    const Case cases[] = {
        {"no total yet", false, 40, 0, 0, 1, 0, -1},
        {"no task", false, 40, 100, 50, 0, 0, -1},
        {"normal half", false, 40, 1000, 500, 1, 1, 35},
        {"normal complete", false, 40, 1000, 1000, 1, 1, 70},
        {"normal one of two tasks started", false, 40, 1000, 1000, 2, 1, 35},
        {"normal more than total is capped", false, 40, 1000, 2000, 1, 1, 70},
        {"normal truncates", false, 40, 3, 1, 1, 1, 23}, // 23.33
        {"privacy at the share point is 80", true, 40, 100, 40, 1, 1, 80},
        {"privacy below the point", true, 40, 100, 20, 1, 1, 52}, // (0.5)^0.6 x 80 = 52.78
        {"privacy complete", true, 40, 100, 100, 1, 1, 90},
        {"privacy past the point", true, 40, 100, 70, 1, 1, 85},
        {"privacy point 5 counts as 10", true, 5, 100, 10, 1, 1, 80},
        {"privacy point 95 counts as 80", true, 95, 100, 80, 1, 1, 80},
        {"privacy nothing yet", true, 40, 100, 0, 1, 0, 0},
        {"normal far beyond the total", false, 40, 1, INT64_MAX, 1, 1, 70},
        {"privacy far beyond the total", true, 40, 1, INT64_MAX, 1, 1, 90},
        {"normal far below nothing", false, 40, 1, INT64_MIN, 1, 1, 0},
        {"privacy far below nothing", true, 40, 1, INT64_MIN, 1, 1, 0},
    };
    for (const Case& c : cases) {
        CProgressModel model;
        ProgressSettings settings;
        settings.privacyPostpone = c.privacy;
        settings.sharePoint = c.sharePoint;
        model.Configure(settings);
        EXPECT_EQ(model.OnDownloadProgress(c.total, c.downloaded, c.tasks, c.started), c.share) << c.name;
        // DownloadShare reports 0 where OnDownloadProgress returned -1, hence the max with 0.
        EXPECT_EQ(model.DownloadShare(), std::max(c.share, 0)) << c.name;
    }
}

// Ticks are one second apart. With installTime 240 each tick adds 30/240 = 0.125 to the ramp, so
// 16 ticks give 2 and 8 ticks give 1. The ramp stops at 28 in normal mode and at 9 in privacy
// mode. When canInstall is false, shown stops at 90 or 80 while displayed keeps the full sum.
TEST(ProgressModelTest, RampDisplayedAndShownPerTick) {
    struct Case {
        const char* name;
        bool privacy;
        std::uint32_t installTime;
        int share;
        int ticks;
        bool canInstall;
        int displayed;
        int shown;
    };
    const Case cases[] = {
        {"normal, nothing yet: the bar shows 1", false, 240, -1, 1, true, 1, 1},
        {"normal ramp 30/240 per tick", false, 240, -1, 16, true, 2, 2},
        {"normal ramp capped at 28", false, 120, -1, 500, true, 28, 28},
        {"normal share plus ramp", false, 240, 1000, 8, true, 71, 71}, // 70 + 1
        {"normal full: 70 + 28", false, 240, 1000, 1000, true, 98, 98},
        {"install time 60 counts as 240", false, 60, -1, 8, true, 1, 1},
        {"privacy starts at 0", true, 240, -1, 1, true, 0, 0},
        {"privacy ramp capped at 9", true, 240, -1, 1000, true, 9, 9},
        {"privacy full: 90 + 9", true, 240, 1000, 1000, true, 99, 99},
        {"privacy hold caps the shown value at 80", true, 240, 1000, 1000, false, 99, 80},
        {"normal hold caps at 90", false, 240, 1000, 1000, false, 98, 90},
    };
    for (const Case& c : cases) {
        CProgressModel model;
        ProgressSettings settings;
        settings.privacyPostpone = c.privacy;
        settings.installTime = c.installTime;
        model.Configure(settings);
        if (c.share >= 0) {
            // Here share is used as a byte count out of 1000, not a percent: 1000 is a complete
            // download, giving a share of 70 or 90 by mode. A value of -1 skips the call.
            model.OnDownloadProgress(1000, c.share, 1, 1);
        }
        ProgressView view;
        for (int i = 0; i < c.ticks; ++i) {
            view = model.Tick(i * 1000, c.canInstall);
        }
        EXPECT_EQ(view.displayed, c.displayed) << c.name;
        EXPECT_EQ(view.shown, c.shown) << c.name;
        // No installer percentage is set in these rows, so percent is expected to equal shown.
        EXPECT_EQ(view.percent, c.shown) << c.name;
    }
}

TEST(ProgressModelTest, ShownNeverFallsWhenTheDownloadStartsAgain) {
    CProgressModel model;
    model.OnDownloadProgress(1000, 1000, 1, 1);
    // A complete single-task download gives a share of 70, and the ramp after one tick is still
    // below 1.
    EXPECT_EQ(model.Tick(0, true).shown, 70);
    // A retried task starts from zero bytes.
    model.OnDownloadProgress(1000, 100, 1, 1);
    const ProgressView view = model.Tick(1000, true);
    // The retried 100 of 1000 bytes give a share of 100 / 1000 × 70 = 7, and two ticks of ramp are
    // still below 1. So displayed drops to 7 while shown keeps the 70 it already reached.
    EXPECT_EQ(view.displayed, 7);
    EXPECT_EQ(view.shown, 70);
    EXPECT_EQ(view.percent, 70);
}

TEST(ProgressModelTest, ModalQuestionHoldsTheRamp) {
    CProgressModel model;
    ProgressSettings settings;
    settings.installTime = 120; // 0.25 per tick
    model.Configure(settings);
    for (int i = 0; i < 8; ++i) {
        model.Tick(i * 1000, true, /*modalOpen=*/true);
    }
    EXPECT_EQ(model.Displayed(), 1); // ramp 0, raised to 1
    // While modalOpen was true the ticks added nothing to the ramp. Now 8 ordinary ticks × 0.25
    // give 2, even though the tick times start again from 0.
    for (int i = 0; i < 8; ++i) {
        model.Tick(i * 1000, true);
    }
    EXPECT_EQ(model.Displayed(), 2);
}

// The rows' expected values match, in whole numbers, the larger of shown and 90 + installer / 10
// once displayed is at least 90. So 55 gives 95, 100 gives 100, 9 gives 90, and 20 gives 92, which
// loses to the 96 already shown.
TEST(ProgressModelTest, InstallerPercentShowsOnlyFromNinety) {
    struct Case {
        int shown;
        int displayed;
        int installer;
        int visible;
    };
    const Case cases[] = {
        {92, 92, 55, 95},                     // the installer at 55 while the display is at 92 shows 95
        {85, 85, 55, 85},                     // below 90 the installer's value waits
        {92, 92, 0, 92},                      // nothing reported
        {92, 92, 100, 100}, {96, 96, 20, 96}, // never below what was shown already
        {90, 90, 9, 90},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CProgressModel::VisiblePercent(c.shown, c.displayed, c.installer), c.visible)
            << c.shown << "/" << c.displayed << "/" << c.installer;
    }

    CProgressModel model;
    model.OnDownloadProgress(1000, 1000, 1, 1);
    model.SetInstallerPercent(55);
    // After the complete download the share is 70, below 90, so the stored 55 does not change
    // percent yet.
    EXPECT_EQ(model.Tick(0, true).percent, 70); // stored, shown once the display reaches 90
    model.SetInstallerPercent(101);             // ignored
    model.SetInstallerPercent(-1);              // ignored
    ProgressView view;
    int tick = 1;
    // From 70 the ramp needs 22 more points at 0.125 per tick, about 176 ticks, to bring displayed
    // to 92. There the stored 55 lifts percent to 95, which shows that the out-of-range 101 and -1
    // left it unchanged.
    for (; view.displayed < 92; ++tick) {
        view = model.Tick(tick * 1000, true);
    }
    EXPECT_EQ(view.displayed, 92);
    EXPECT_EQ(view.installerPercent, 55);
    EXPECT_EQ(view.percent, 95);
    // This runs long enough for the ramp to reach its cap of 28, so displayed is 70 + 28 = 98 and
    // percent follows it past the installer's 95.
    for (; tick < 400; ++tick) {
        view = model.Tick(tick * 1000, true);
    }
    EXPECT_EQ(view.displayed, 98);
    EXPECT_EQ(view.percent, 98);
}

// The rows imply one second per 3 MiB, held within 60..300 seconds; for example, 600 MiB gives
// 200. The remaining seconds are that base times the part still to go, so 300 at 50 and 200 at 25
// both leave 150 s, written as HH:MM:SS.
TEST(ProgressModelTest, RemainingTime) {
    struct Case {
        std::uint64_t packageSize;
        int displayed;
        int base;
        const char* text;
    };
    const Case cases[] = {
        {30 * kMiB, 0, 60, "00:01:00"},    // 10 s is raised to 60
        {2048 * kMiB, 0, 300, "00:05:00"}, // 2 GiB is lowered to 300
        {2048 * kMiB, 50, 300, "00:02:30"},  {600 * kMiB, 25, 200, "00:02:30"}, {0, 99, 60, "00:00:00"}, // 0.6 s
        {2048 * kMiB, 100, 300, "00:00:00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CProgressModel::RemainingBase(c.packageSize), c.base) << c.packageSize;
        EXPECT_EQ(CProgressModel::RemainingText(CProgressModel::RemainingSeconds(c.displayed, c.packageSize)), c.text)
            << c.packageSize << " at " << c.displayed;
    }
}

// Each row is read after one tick, so the ramp adds nothing and installing follows the download
// share alone. Normal mode switches between 971 and 986 bytes of 1000, and privacy mode between
// 390 and 400. The remaining-time text key follows the same flag.
TEST(ProgressModelTest, InstallingThresholdAndTextKey) {
    struct Case {
        bool privacy;
        std::int64_t downloaded; // of 1000
        int ticks;
        bool installing;
    };
    const Case cases[] = {
        {false, 971, 1, false}, // share 67
        {false, 986, 1, true},  // share 69
        {true, 500, 1, true},   // share 80
        {true, 400, 1, true},   // share 80 at the default point
        {true, 390, 1, false},  // share 79
    };
    for (const Case& c : cases) {
        CProgressModel model;
        ProgressSettings settings;
        settings.privacyPostpone = c.privacy;
        model.Configure(settings);
        model.OnDownloadProgress(1000, c.downloaded, 1, 1);
        ProgressView view;
        for (int i = 0; i < c.ticks; ++i) {
            view = model.Tick(i * 1000, true);
        }
        EXPECT_EQ(model.IsInstalling(), c.installing) << c.privacy << " " << c.downloaded;
        EXPECT_STREQ(view.remainingTextKey, c.installing ? "new_install_time_tip" : "new_download_time_tip");
    }
    // The displayed progress at 90 is the installing phase too (share 62 + ramp 28).
    CProgressModel model;
    // 886 of 1000 gives 62.02, cut to 62, which is below the threshold. It is the ramp, capped at
    // 28, that brings displayed to 90 after 300 ticks.
    model.OnDownloadProgress(1000, 886, 1, 1);
    EXPECT_FALSE(model.IsInstalling());
    for (int i = 0; i < 300; ++i) {
        model.Tick(i * 1000, true);
    }
    EXPECT_EQ(model.Displayed(), 90);
    EXPECT_TRUE(model.IsInstalling());
}

// Speed is the byte growth since the previous tick divided by the time between them. Thus 3 MiB
// over one second gives 3 MiB, and 1 MiB over the next two seconds gives kMiB / 2.
TEST(ProgressModelTest, SpeedIsTheBytesOfTheLastTick) {
    CProgressModel model;
    model.OnDownloadProgress(10 * kMiB, 0, 1, 1);
    EXPECT_EQ(model.Tick(1000, true).bytesPerSecond, 0);
    model.OnDownloadProgress(10 * kMiB, 3 * kMiB, 1, 1);
    EXPECT_EQ(model.Tick(2000, true).bytesPerSecond, 3 * kMiB);
    model.OnDownloadProgress(10 * kMiB, 4 * kMiB, 1, 1);
    EXPECT_EQ(model.Tick(4000, true).bytesPerSecond, kMiB / 2);
    // A retry starting again from 0 is no negative speed.
    model.OnDownloadProgress(10 * kMiB, 0, 1, 1);
    // Dropping from 4 MiB back to 0 is reported as 0.
    EXPECT_EQ(model.Tick(5000, true).bytesPerSecond, 0);
}

// Four threads report progress as tasks 1 to 4 of 4 started while this thread ticks. The test
// checks that shown never falls under concurrent updates and ends at most 98, the normal cap of 70
// + 28.
TEST(ProgressModelTest, EngineThreadsAndTheTimerAtOnce) {
    CProgressModel model;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&model, t] {
            for (int i = 0; i <= 1000; ++i) {
                model.OnDownloadProgress(1000, i, 4, 1 + t % 4);
            }
        });
    }
    int last = 0;
    for (int i = 0; i < 500; ++i) {
        const ProgressView view = model.Tick(i * 1000, true);
        EXPECT_GE(view.shown, last);
        last = view.shown;
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_LE(model.Shown(), 98);
}

} // namespace
