// Progress arithmetic: download share, install ramp, shown value, remaining time.
#include "install/progress_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Any configured time outside 120..600 seconds falls back to 240. For example, 90 becomes 240, 300
// stays 300, and 0 or 700 become 240.
std::uint32_t EffectiveInstallTime(std::uint32_t seconds) {
    return seconds < 120 || seconds > 600 ? 240 : seconds;
}

// The caller must ensure taskCount > 0. Both share formulas return -1 before getting here
// otherwise. The fraction scales the share, so a run with half its tasks started shows at most
// half of its byte share.
double StartedFraction(int taskCount, int startedCount) {
    return static_cast<double>(startedCount) / static_cast<double>(taskCount);
}

// A share computed in double, clamped before it becomes an int: byte counts far
// beyond the total would not fit one (and a NaN counts as nothing).
int ClampedShare(double share, int max) {
    // Zero and negative shares also count as nothing, so a negative downloaded count never yields
    // a negative percentage.
    if (!(share > 0)) {
        return 0;
    }
    return static_cast<int>(std::min(share, static_cast<double>(max)));
}

} // namespace

// The ranges are enforced here once, so Tick and OnDownloadProgress can use sharePoint and
// installTime without checking them again.
void CProgressModel::Configure(const ProgressSettings& settings) {
    std::lock_guard<std::mutex> guard(lock_);
    settings_ = settings;
    settings_.sharePoint = std::clamp(settings.sharePoint, 10.0, 80.0);
    settings_.installTime = EffectiveInstallTime(settings.installTime);
}

ProgressSettings CProgressModel::Settings() const {
    std::lock_guard<std::mutex> guard(lock_);
    return settings_;
}

int CProgressModel::NormalShare(std::int64_t total, std::int64_t downloaded, int taskCount, int startedCount) {
    if (total <= 0 || taskCount <= 0) {
        return -1;
    }
    // For example, total 100 MB with 50 MB downloaded and 2 of 2 tasks started gives 1 x 50 x 100
    // x 0.7 / 100 = 35. The 0.7 keeps the download part within kNormalShareMax.
    const double share = StartedFraction(taskCount, startedCount) * static_cast<double>(downloaded) * 100 * 0.7 /
                         static_cast<double>(total);
    return ClampedShare(share, kNormalShareMax);
}

int CProgressModel::PrivacyShare(std::int64_t total, std::int64_t downloaded, int taskCount, int startedCount,
                                 double sharePoint) {
    if (total <= 0 || taskCount <= 0) {
        return -1;
    }
    // This is clamped again because the static formula can be called directly, without going
    // through Configure.
    const double u = std::clamp(sharePoint, 10.0, 80.0);
    const double t =
        StartedFraction(taskCount, startedCount) * static_cast<double>(downloaded) * 100 / static_cast<double>(total);
    double share = 0;
    // There are two segments. Below the share point u, a concave curve reaches 80 at t = u. Above
    // it, a straight line runs from 80 up to 90 at t = 100. With u = 40, t = 20 gives 0.5^0.6 x 80
    // ≈ 52.8, so 52; t = 70 gives 30 / 60 x 10 + 80 = 85.
    if (t < u) {
        share = std::pow(std::max(t, 0.0) / u, 0.6) * 80;
    } else {
        share = (t - u) / (100 - u) * 10 + 80;
    }
    return ClampedShare(share, kPrivacyShareMax);
}

int CProgressModel::OnDownloadProgress(std::int64_t total, std::int64_t downloaded, int taskCount, int startedCount) {
    std::lock_guard<std::mutex> guard(lock_);
    total_ = total;
    downloaded_ = downloaded;
    const int share = settings_.privacyPostpone
                          ? PrivacyShare(total, downloaded, taskCount, startedCount, settings_.sharePoint)
                          : NormalShare(total, downloaded, taskCount, startedCount);
    // A -1 result leaves share_ at its last value, but the byte counts above are still stored for
    // the speed estimate in Tick.
    if (share >= 0) {
        share_ = share;
    }
    return share;
}

void CProgressModel::SetInstallerPercent(int percent) {
    if (percent < 0 || percent > 100) {
        return;
    }
    std::lock_guard<std::mutex> guard(lock_);
    installerPercent_ = percent;
}

int CProgressModel::RemainingBase(std::uint64_t packageSize) {
    // For example, 600 MiB / 3 MiB = 200 s. 100 MiB gives 33, which is raised to 60, and an
    // unknown size (0) also gives 60.
    const std::uint64_t seconds = packageSize / static_cast<std::uint64_t>(kBytesPerBaseSecond);
    return static_cast<int>(std::clamp<std::uint64_t>(seconds, 60, 300));
}

int CProgressModel::RemainingSeconds(int displayed, std::uint64_t packageSize) {
    const int left = 100 - std::clamp(displayed, 0, 100);
    // With displayed 40 and base 200, this gives 60 x 200 / 100 = 120 s. The integer division
    // truncates.
    return left * RemainingBase(packageSize) / 100;
}

std::string CProgressModel::RemainingText(int seconds) {
    seconds = std::max(seconds, 0);
    char text[32];
    // Minutes are not wrapped at 60, so 120 s reads 00:02:00. A base of at most 300 keeps the
    // minutes at 5 or below.
    std::snprintf(text, sizeof(text), "%02d:%02d:%02d", 0, seconds / 60, seconds % 60);
    return text;
}

int CProgressModel::VisiblePercent(int shown, int displayed, int installerPercent) {
    if (displayed >= 90 && installerPercent > 0) {
        // For example, shown 92 with installer 50 gives max(92, 95) = 95, and installer 100 gives
        // 100.
        return std::max(shown, 90 + installerPercent / 10);
    }
    return shown;
}

ProgressView CProgressModel::Tick(std::int64_t nowMs, bool canInstall, bool modalOpen) {
    std::lock_guard<std::mutex> guard(lock_);
    const bool privacy = settings_.privacyPostpone;
    if (!modalOpen) {
        const float cap = privacy ? kPrivacyRampCap : kNormalRampCap;
        // Each tick adds 30 / installTime (10 in privacy mode). At 240 s a normal run adds 0.125
        // per tick and reaches the cap of 28 after 224 ticks.
        ramp_ += static_cast<float>(privacy ? 10 : 30) / static_cast<float>(settings_.installTime);
        if (ramp_ >= cap) {
            ramp_ = cap;
        }
    }
    displayed_ = static_cast<int>(static_cast<float>(share_) + ramp_);
    if (!privacy) {
        // Outside privacy mode, the bar never reads 0 once ticking has begun.
        displayed_ = std::max(displayed_, 1);
    }
    // shown_ only rises, except for the cap below. That cap holds it at 80 or 90 while
    // installation is not allowed.
    shown_ = std::max(shown_, displayed_);
    if (!canInstall) {
        shown_ = std::min(shown_, privacy ? 80 : 90);
    }

    // The first tick (lastTickBytes_ is -1) and a clock that has not advanced are both skipped,
    // which avoids a division by zero. Falling byte counts count as 0. For example, 3,000,000
    // bytes over 1500 ms gives 2,000,000 B/s.
    if (lastTickBytes_ >= 0 && nowMs > lastTickMs_) {
        const std::int64_t delta = std::max<std::int64_t>(downloaded_ - lastTickBytes_, 0);
        speed_ = delta * 1000 / (nowMs - lastTickMs_);
    }
    lastTickBytes_ = downloaded_;
    lastTickMs_ = nowMs;

    ProgressView view;
    // The Locked variant is used because lock_ is already held here. IsInstalling would lock the
    // same std::mutex a second time.
    view.installing = IsInstallingLocked();
    view.phase = view.installing ? InstallPhase::Installing : InstallPhase::Downloading;
    view.shown = shown_;
    view.displayed = displayed_;
    view.downloadShare = share_;
    view.installerPercent = installerPercent_;
    view.percent = VisiblePercent(shown_, displayed_, installerPercent_);
    view.totalBytes = total_;
    view.downloadedBytes = downloaded_;
    view.bytesPerSecond = speed_;
    view.remainingSeconds = RemainingSeconds(displayed_, settings_.packageSize);
    view.remainingTextKey = view.installing ? "new_install_time_tip" : "new_download_time_tip";
    view.remainingText = RemainingText(view.remainingSeconds);
    return view;
}

bool CProgressModel::IsInstallingLocked() const {
    // The normal threshold of 69 sits just under kNormalShareMax. The privacy threshold of 80 is
    // where PrivacyShare enters its linear segment.
    return share_ >= (settings_.privacyPostpone ? 80 : 69) || displayed_ >= 90;
}

bool CProgressModel::IsInstalling() const {
    std::lock_guard<std::mutex> guard(lock_);
    return IsInstallingLocked();
}

int CProgressModel::DownloadShare() const {
    std::lock_guard<std::mutex> guard(lock_);
    return share_;
}

int CProgressModel::Displayed() const {
    std::lock_guard<std::mutex> guard(lock_);
    return displayed_;
}

int CProgressModel::Shown() const {
    std::lock_guard<std::mutex> guard(lock_);
    return shown_;
}
