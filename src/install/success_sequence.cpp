// The success sequence of a run.
#include "install/success_sequence.h"

#include "analytics/events/event_names.h"
#include "analytics/events/event_reporter.h"
#include "analytics/track/track_report.h"
#include "common/simple_log.h"
#include "install/zel_mgr.h"

InstallOutcome CSuccessSequence::Run(ZelMgr& manager, bool reportPages,
                                     const std::function<bool(HWND)>& isHostWindowAlive) {
    Log(3, "[INFO] Install success: deleting installed packages for all modes.");
    // The packages are deleted first, for fork and normal runs alike.
    manager.DeleteInstalledPackages();
    const bool privacy = manager.Product().PrivacyPost == L"1";
    if (manager.IsForkRun()) {
        // The companion starts only for a companion-dependent fork whose host window is gone.
        // isHostWindowAlive is called only in that case.
        if (manager.IsCompanionForkDependent() && !isHostWindowAlive(manager.HostWindow())) {
            manager.StartCompanionProduct();
        }
    } else {
        // The finish page and its click are reported only for a normal, non-privacy run asked to
        // report. The follow-up pages open only when the product started.
        if (reportPages && !privacy) {
            GetEventReporter().ReportPop(zel_events::kPopDownloaderFinish);
            Log(3, "[INFO] ExecuteRunProduct: starting product execution.");
            GetEventReporter().ReportClick(zel_events::kPopDownloaderFinish, zel_events::kButtonStartProduct);
        }
        if (manager.StartupProduct()) {
            Log(3, privacy ? "[INFO] privacy mode auto run, open product page."
                           : "[INFO] OnClick run, open product page.");
            manager.OpenFollowUpPages();
        }
    }
    SetReportField("closetype", 0);
    InstallOutcome outcome;
    outcome.kind = InstallOutcomeKind::Installed;
    outcome.reason = "installed";
    for (const DownloadTask& task : manager.Tasks().Snapshot()) {
        // A startup task always takes the slot, so the last startup task wins. A product task
        // fills the slot only while no folder has been recorded. For example, [product A, startup
        // B] yields B.
        if (task.isStartup || (outcome.installDir.empty() && task.kind == PT_PRODUCT)) {
            outcome.installDir = task.installDir;
            outcome.taskId = task.id;
        }
    }
    return outcome;
}
