// The engine facade: request queueing, synchronous queries and event delivery.
#include "download/downloader_manager.h"

#include <utility>

#include "common/simple_log.h"
#include "download/multi_task_manager.h"
#include "download/task_operator.h"
#include "platform/window_manager.h"

namespace ns_ZOR {

std::unique_ptr<DownloadEvent> TakePostedDownloadEvent(LPARAM lParam) {
    // lParam holds the address of the DownloadEvent that Notify posted; the integer cast turns the
    // LPARAM back into that pointer.
    auto* posted = reinterpret_cast<DownloadEvent*>(static_cast<std::intptr_t>(lParam));
    if (posted == nullptr) {
        return nullptr;
    }
    // Moving empties the posted event's strings instead of copying them; the emptied object still
    // belongs to the message, which frees it.
    return std::make_unique<DownloadEvent>(std::move(*posted));
}

DownloaderManager::DownloaderManager()
    : operator_(std::make_unique<CTaskOperator>()), taskManager_(std::make_unique<CMultiTaskManager>()) {
    // The observer is set before the operator starts, so tasks the operator creates already report
    // to this object.
    taskManager_->SetObserver(this);
    operator_->Start(taskManager_.get());
}

DownloaderManager::~DownloaderManager() {
    // The operator goes first so that nothing touches the task table while it is
    // emptied; the tasks' end events still reach the client during that.
    operator_.reset();
    // Inside the destructor body every delivery field is still alive, so end events sent while the
    // table empties can still pass through Notify.
    taskManager_.reset();
}

bool DownloaderManager::Queue(const TaskOperation& operation) {
    // Queue fails only without an operator; the result of Post is not consulted.
    if (!operator_) {
        return false;
    }
    operator_->Post(operation);
    return true;
}

bool DownloaderManager::CancelTask(int taskId) {
    TaskOperation operation;
    operation.type = kOperationCancel;
    operation.taskId = taskId;
    return Queue(operation);
}

bool DownloaderManager::ResumeTask(int taskId) {
    TaskOperation operation;
    operation.type = kOperationResume;
    operation.taskId = taskId;
    return Queue(operation);
}

int DownloaderManager::AddTask(const std::wstring& url, const std::wstring& folder, const std::wstring& spare,
                               int taskId, const std::wstring& version, const std::wstring& md5, int value) {
    // An empty URL is accepted when the caller supplies an id of 1 or more; the caller's id is
    // returned as is, and none is allocated here.
    if (!operator_ || (url.empty() && taskId < 1)) {
        // The flags say which of the two was missing.
        Log(1, "[ERROR] add task failed, operator=[%d], url=[%d], pid=[%d].", operator_ ? 1 : 0, url.empty() ? 0 : 1,
            taskId);
        return -1;
    }
    TaskOperation operation;
    operation.type = kOperationCreate;
    // The id travels in the operation's pid field, not in taskId as in the other requests.
    operation.pid = taskId;
    operation.value = value;
    operation.url = url;
    operation.folder = folder;
    operation.spare = spare;
    operation.md5 = md5;
    operation.version = version;
    operator_->Post(operation);
    return taskId;
}

bool DownloaderManager::RemoveTask(int taskId) {
    TaskOperation operation;
    operation.type = kOperationRemove;
    operation.taskId = taskId;
    return Queue(operation);
}

int DownloaderManager::GetTaskInfo(int taskId, TaskInfo* info) {
    if (!taskManager_ || info == nullptr) {
        return 0;
    }
    std::int64_t total = 0;
    std::int64_t downloaded = 0;
    std::int64_t attempt = 0;
    // elapsed starts at 1 and is guarded again below, so a record reporting zero or negative
    // seconds divides by 1.
    std::int32_t elapsed = 1;
    if (!taskManager_->GetTaskProgress(taskId, total, downloaded, attempt, elapsed)) {
        return 0;
    }
    *info = TaskInfo();
    info->taskId = taskId;
    // A size of zero or less means not yet known; the texts stay empty in that answer.
    if (total <= 0) {
        info->totalSize = -1;
        info->downloaded = -1;
        info->rate = -1;
        return kTaskInfoSizeUnknown;
    }
    info->totalSize = total;
    info->downloaded = downloaded;
    // Average over the attempt: 10,000,000 bytes after 4 seconds gives 2,500,000 per second. A
    // value above INT32_MAX is clamped before narrowing.
    const std::int64_t rate = downloaded / (elapsed > 0 ? elapsed : 1);
    info->rate = static_cast<std::int32_t>(rate > INT32_MAX ? INT32_MAX : rate);
    // The texts are read in a separate call from the numbers, and that call's result is not
    // checked.
    taskManager_->GetTaskTexts(taskId, info->url, info->folder, info->fileName);
    return 1;
}

bool DownloaderManager::RemoveTaskIfExists(int taskId) {
    if (!taskManager_ || !taskManager_->HasTask(taskId)) {
        return false;
    }
    return RemoveTask(taskId);
}

bool DownloaderManager::Shutdown() {
    // Returns true whatever happens; neither queuing nor stopping reports anything back.
    if (taskManager_) {
        TaskOperation operation;
        operation.type = kOperationRemoveAll;
        Queue(operation);
    }
    if (operator_) {
        operator_->Stop();
    }
    return true;
}

void DownloaderManager::SetNotifyWindow(HWND window, UINT message) {
    // Choosing a window clears the callback, so at most one delivery route is active at a time.
    std::lock_guard<std::mutex> guard(deliveryLock_);
    window_ = window;
    message_ = message;
    callback_ = nullptr;
}

void DownloaderManager::SetCallback(IDownloaderManagerCallBack* callback) {
    std::lock_guard<std::mutex> guard(deliveryLock_);
    callback_ = callback;
    // Likewise a callback clears the window; passing null leaves events with no route at all.
    window_ = 0;
    message_ = 0;
}

std::wstring DownloaderManager::GetInfoText() {
    return std::wstring();
}

int DownloaderManager::GetTaskCount() {
    return taskManager_ ? taskManager_->GetTaskCount() : 0;
}

bool DownloaderManager::RemoveAllTasks() {
    if (!taskManager_ || !taskManager_->HasTask(-1)) {
        return false;
    }
    TaskOperation operation;
    operation.type = kOperationRemoveAll;
    return Queue(operation);
}

void DownloaderManager::Notify(const DownloadEvent& event) {
    IDownloaderManagerCallBack* callback = nullptr;
    HWND window = 0;
    UINT message = 0;
    {
        // The fields are read together under the lock, so one event never mixes a window from one
        // setting with a callback from another. Delivery itself runs after the lock is released.
        std::lock_guard<std::mutex> guard(deliveryLock_);
        callback = callback_;
        window = window_;
        message = message_;
    }
    // A window needs both handle and message set and takes precedence. A failed post drops the
    // event without falling back to the callback.
    if (window != 0 && message != 0) {
        if (!CWindowManager::Instance().PostOwnedMessage(window, message, static_cast<WPARAM>(event.taskId),
                                                         std::make_unique<DownloadEvent>(event))) {
            Log(2, "[WARN] notify, post to window=[%llu] failed, type=[%d].", static_cast<unsigned long long>(window),
                event.type);
        }
        return;
    }
    // With neither route set, the event is silently dropped.
    if (callback != nullptr) {
        CallBack(*callback, event);
    }
}

void DownloaderManager::CallBack(IDownloaderManagerCallBack& callback, const DownloadEvent& event) {
    const int id = event.taskId;
    switch (event.type) {
    case kEventFileName:
        callback.OnFileName(id, event.wideText);
        break;
    case kEventTotalSize:
        callback.OnTotalSize(id, event.number);
        break;
    case kEventFinished: {
        const int result = static_cast<int>(event.number);
        Log(3, "[INFO] finished, task_id=[%d], result=[%d]", id, result);
        // An already downloaded package also counts as success.
        if (result == kResultOk || result == kResultAlreadyDownloaded) {
            callback.OnSucceeded(id, result);
        } else {
            callback.OnFailed(id, result);
        }
        break;
    }
    case kEventProgress:
        callback.OnProgress(id, event.downloaded, event.total, event.speed);
        break;
    case kEventRangeStarted:
    case kEventRange1:
    case kEventRange2:
        // kind is 0, 1 or 2, from the event type minus kEventRangeStarted; the reserved argument
        // is always -1.
        callback.OnRangeEvent(id, -1, event.type - kEventRangeStarted, event.number);
        break;
    case kEventStarted:
        callback.OnStarted(id);
        break;
    case kEventHostIp:
        callback.OnHostIp(id, event.text);
        break;
    case kEventRetry:
        callback.OnRetry(id, static_cast<int>(event.number));
        break;
    case kEventAttemptEnd:
        callback.OnAttemptEnd(id, static_cast<int>(event.value1), static_cast<int>(event.value2));
        break;
    case kEventFileMd5:
        callback.OnFileMd5(id, event.text);
        break;
    case kEventMd5Matched:
        callback.OnMd5Matched(id);
        break;
    case kEventFileError:
        callback.OnFileError(id, static_cast<int>(event.value1), static_cast<int>(event.value2));
        break;
    case kEventPackageInfoFailed:
        callback.OnPackageInfoFailed(id, static_cast<int>(event.number));
        break;
    case kEventDnsCacheCleared:
        callback.OnDnsCacheCleared(id, static_cast<int>(event.number));
        break;
    case kEventDnsQueried: {
        // The domain may carry a port ("cdn.example:8080"); addresses never hold a
        // colon, so the last one separates the domain from the address list.
        const auto colon = event.text.rfind(':');
        if (colon != std::string::npos) {
            callback.OnDnsQueried(id, event.text.substr(0, colon), event.text.substr(colon + 1));
        }
        break;
    }
    case kEventPrepare:
        callback.OnPrepare(id);
        break;
    case kEventSizing:
        // Both 64-bit fields are narrowed to int for the callback.
        callback.OnSizing(id, static_cast<int>(event.value1), static_cast<int>(event.value2));
        break;
    default:
        // Unknown types reach no callback slot; only the warning records them.
        Log(2, "[WARN] notify, unknown event type=[%d], task_id=[%d].", event.type, id);
        break;
    }
}

} // namespace ns_ZOR
