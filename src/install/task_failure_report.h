// What a task that failed for the last time leaves behind: its "finish"
// analytics event and the outcome of the run it ends.
#pragma once

#include "install/download_task.h"
#include "install/install_observer.h"

class CTaskFailureReport {
public:
    // "downloader_download" with state "finish" (result, attempts, duration,
    // connections, buffer) and the DownloadFailed outcome.
    static InstallOutcome DownloadFailed(const DownloadTask& task, int result, bool resumedRun);
    // "downloader_install" with state "finish" (exit code, attempts, duration)
    // and the InstallFailed outcome.
    static InstallOutcome InstallFailed(const DownloadTask& task, int code);
};
