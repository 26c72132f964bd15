// How the install manager tells its view (the window, or the unattended run)
// about downloads and installer runs.
#pragma once

#include <cstdint>

#include "install/download_task.h"

class ZelNotifyHandler {
public:
    virtual ~ZelNotifyHandler() = default;
    // A task's download ended: 0 success, 1 already complete, 10 disk full,
    // 13 cancelled, other values failures. Called on an engine thread with a
    // copy of the task taken after the event was recorded.
    virtual void OnFinished(const DownloadTask& task, int result) = 0;
    // Sums over every listed task; started counts the tasks with both a size and
    // downloaded bytes.
    virtual void OnProgress(std::int64_t total, std::int64_t downloaded, int taskCount, int startedCount) = 0;
    // An installer run ended (0 success). Called on the thread running InstallTask.
    virtual void OnInstall(const DownloadTask& task, int code) = 0;
};
