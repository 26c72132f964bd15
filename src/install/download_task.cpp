// Task kinds' report names and the finished rule.
#include "install/download_task.h"

#include "analytics/events/download_event_info.h"

const char* TaskKindReportName(std::int32_t kind) {
    return DownloadTypeName(kind);
}

bool IsTaskFinished(const DownloadTask& task) {
    if (task.installState == kStateDone) {
        return true;
    }
    // A task of any kind is finished once it is installed. Only a dependent that is not forced can
    // also finish by failing; a failed framework task, product task or forced dependent still
    // holds the installation up.
    return task.kind == PT_DEPENDENT && !task.force &&
           (task.downState == kStateFailed || task.installState == kStateFailed);
}
