// The progress shown during a run: a download share from the downloaded bytes,
// a time-based install ramp, the product installer's own percentage near the
// end, and the remaining-time estimate. Pure arithmetic, safe to call from the
// engine's threads (download progress) and the view's timer (ticks) at once.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "install/install_observer.h"

struct ProgressSettings {
    bool privacyPostpone = false;
    double sharePoint = 40;          // privacy-postpone: the download share point, 10..80
    std::uint64_t packageSize = 0;   // bytes; 0 when unknown
    std::uint32_t installTime = 240; // expected installer seconds; outside 120..600 counts as 240
};

class CProgressModel {
public:
    static constexpr int kNormalShareMax = 70;
    static constexpr int kPrivacyShareMax = 90;
    static constexpr float kNormalRampCap = 28;
    static constexpr float kPrivacyRampCap = 9;
    static constexpr std::int64_t kBytesPerBaseSecond = 3145728; // 3 MiB

    void Configure(const ProgressSettings& settings);
    ProgressSettings Settings() const;

    // The engine's byte sums. Returns the new download share, or -1 when nothing
    // was computed (no total or no task yet).
    int OnDownloadProgress(std::int64_t total, std::int64_t downloaded, int taskCount, int startedCount);
    // The product installer's percentage; values above 100 are ignored.
    void SetInstallerPercent(int percent);

    // One second of the progress timer at nowMs (a steady clock). The ramp grows
    // unless a modal question is open; canInstall false caps the shown progress.
    ProgressView Tick(std::int64_t nowMs, bool canInstall, bool modalOpen = false);

    // The installing phase has been reached (download share at the threshold, or
    // the displayed progress at 90).
    bool IsInstalling() const;
    int DownloadShare() const;
    int Displayed() const;
    int Shown() const;

    // The pure formulas, for the flow and for tests.
    static int NormalShare(std::int64_t total, std::int64_t downloaded, int taskCount, int startedCount);
    static int PrivacyShare(std::int64_t total, std::int64_t downloaded, int taskCount, int startedCount,
                            double sharePoint);
    // Package size / 3 MiB in whole seconds, clamped to 60..300.
    static int RemainingBase(std::uint64_t packageSize);
    // (1 - displayed / 100) x base, in whole seconds, never below 0.
    static int RemainingSeconds(int displayed, std::uint64_t packageSize);
    // "HH:MM:SS" with hours always 00 (the base is at most 300 seconds).
    static std::string RemainingText(int seconds);
    // What the bar shows: the shown progress, or 90 + P / 10 once the display has
    // reached 90 and the installer reported P > 0 — never less than the shown progress.
    static int VisiblePercent(int shown, int displayed, int installerPercent);

private:
    bool IsInstallingLocked() const;

    mutable std::mutex lock_;
    ProgressSettings settings_;
    int share_ = 0;
    float ramp_ = 0;
    int displayed_ = 0;
    int shown_ = 0;
    int installerPercent_ = 0;
    std::int64_t total_ = 0;
    std::int64_t downloaded_ = 0;
    std::int64_t lastTickBytes_ = -1;
    std::int64_t lastTickMs_ = 0;
    std::int64_t speed_ = 0;
};
