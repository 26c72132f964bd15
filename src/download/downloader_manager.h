// The download engine's front: queues client requests to the operator thread,
// answers queries from the task table, and forwards every task event to the
// client's callbacks (or posts it to a window).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "download/download_types.h"
#include "net/curl_global.h"
#include "platform/message_types.h"

namespace ns_ZOR {

class CTaskOperator;
class ITaskManager;
struct TaskOperation;

// What GetTaskInfo reports about one task.
struct TaskInfo {
    std::int32_t taskId = 0;
    std::int64_t totalSize = 0;
    std::int64_t downloaded = 0; // cache included
    std::int32_t rate = 0;       // bytes per second, averaged over the current attempt
    std::wstring url;
    std::wstring folder;
    std::wstring fileName;
};

// GetTaskInfo's answer while the package size is not yet known.
inline constexpr int kTaskInfoSizeUnknown = -255;

class IDownloaderManager {
public:
    virtual ~IDownloaderManager() = default;
    // The requests below are queued; true means queued (an operator exists).
    virtual bool CancelTask(int taskId) = 0;
    virtual bool ResumeTask(int taskId) = 0;
    // The task id, or -1 without an operator or for an empty URL with an id below 1.
    virtual int AddTask(const std::wstring& url, const std::wstring& folder, const std::wstring& spare, int taskId,
                        const std::wstring& version, const std::wstring& md5, int value) = 0;
    virtual bool RemoveTask(int taskId) = 0;
    // Synchronous: 1 filled, 0 no such task (or no record), kTaskInfoSizeUnknown
    // before the size is known (numbers -1, id set).
    virtual int GetTaskInfo(int taskId, TaskInfo* info) = 0;
    // False when the task does not exist now; otherwise queues its removal.
    virtual bool RemoveTaskIfExists(int taskId) = 0;
    // Queues the removal of every task, then stops the operator thread; operations
    // still queued at that moment are dropped.
    virtual bool Shutdown() = 0;
    // Events are posted to the window from now on (see DownloaderManager::Notify).
    virtual void SetNotifyWindow(HWND window, UINT message) = 0;
    // Events go to the callback from now on.
    virtual void SetCallback(IDownloaderManagerCallBack* callback) = 0;
    virtual std::wstring GetInfoText() = 0;
    virtual int GetTaskCount() = 0;
    // False when there is no task; otherwise queues their removal.
    virtual bool RemoveAllTasks() = 0;
};

// Moves the contents of the event carried by a posted engine message (its lParam)
// into a new object the caller keeps; null for a null lParam. The posted event
// itself stays the message's: the window manager frees it after the handler
// returns, and frees the events of a window or loop that went away unhandled.
std::unique_ptr<DownloadEvent> TakePostedDownloadEvent(LPARAM lParam);

class DownloaderManager : public IDownloaderManager, public IObserver {
public:
    DownloaderManager();
    // Stops the operator, then removes every task (their end events still arrive).
    ~DownloaderManager() override;
    DownloaderManager(const DownloaderManager&) = delete;
    DownloaderManager& operator=(const DownloaderManager&) = delete;

    bool CancelTask(int taskId) override;
    bool ResumeTask(int taskId) override;
    int AddTask(const std::wstring& url, const std::wstring& folder, const std::wstring& spare, int taskId,
                const std::wstring& version, const std::wstring& md5, int value) override;
    bool RemoveTask(int taskId) override;
    int GetTaskInfo(int taskId, TaskInfo* info) override;
    bool RemoveTaskIfExists(int taskId) override;
    bool Shutdown() override;
    void SetNotifyWindow(HWND window, UINT message) override;
    void SetCallback(IDownloaderManagerCallBack* callback) override;
    std::wstring GetInfoText() override;
    int GetTaskCount() override;
    bool RemoveAllTasks() override;

    // Runs on the task's download thread. With a window set, a heap copy of the
    // event is posted to it (wParam = task id); the handler finds the copy in
    // lParam for the length of its call (TakePostedDownloadEvent keeps it longer)
    // and the message owns it, so it is freed whether handled or dropped. The
    // window must belong to this process. Otherwise the callback slot named by the
    // event type is called; the event's texts are valid during the call only.
    void Notify(const DownloadEvent& event) override;

private:
    bool Queue(const TaskOperation& operation);
    void CallBack(IDownloaderManagerCallBack& callback, const DownloadEvent& event);

    CCurlGlobal curlGlobal_; // first in, last out: outlives every task
    std::unique_ptr<CTaskOperator> operator_;
    std::unique_ptr<ITaskManager> taskManager_;
    std::mutex deliveryLock_; // guards the three delivery fields below
    IDownloaderManagerCallBack* callback_ = nullptr;
    HWND window_ = 0;
    UINT message_ = 0;
};

} // namespace ns_ZOR
