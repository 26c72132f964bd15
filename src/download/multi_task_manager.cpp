// The task table: creates, cancels, resumes and destroys downloaders by task id.
#include "download/multi_task_manager.h"

#include <chrono>
#include <exception>
#include <utility>

#include "common/simple_log.h"
#include "download/multi_downloader.h"
#include "platform/text_convert.h"

namespace ns_ZOR {

CMultiTaskManager::CMultiTaskManager() = default;

CMultiTaskManager::~CMultiTaskManager() {
    RemoveAllTasks();
}

void CMultiTaskManager::SetObserver(IObserver* observer) {
    std::lock_guard<std::mutex> guard(lock_);
    observer_ = observer;
}

int CMultiTaskManager::GetTaskCount() {
    std::lock_guard<std::mutex> guard(lock_);
    return static_cast<int>(tasks_.size()) + removing_;
}

int CMultiTaskManager::CreateTask(const std::wstring& url, const std::wstring& folder, const std::wstring& /*spare*/,
                                  int taskId, const std::wstring& version, const std::wstring& md5, int /*value*/) {
    // A task replaced by a new one of the same id goes quietly: its end (13) would
    // otherwise reach the client as the failure of the task that replaces it. It
    // is gone (its thread ended, its file closed) before the new one starts.
    for (;;) {
        std::unique_ptr<CMultiDownloader> old;
        {
            std::lock_guard<std::mutex> guard(lock_);
            const auto found = tasks_.find(taskId);
            if (found == tasks_.end()) {
                break;
            }
            found->second->DisableEvents();
            old = Take(found);
        }
        Destroy(std::move(old));
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (tasks_.count(taskId) != 0) {
        return -1; // another caller created the id meanwhile
    }
    std::unique_ptr<CMultiDownloader> task;
    try {
        task = std::make_unique<CMultiDownloader>();
    } catch (const std::exception& error) {
        Log(1, "[ERROR] multi, create task failed! id=[%d], error=[%s].", taskId, error.what());
        return -1;
    }
    CMultiDownloader& created = *task;
    tasks_[taskId] = std::move(task);
    created.SetObserver(observer_);
    created.SetExpectedMd5(WideToUtf8(md5));
    created.SetVersion(WideToUtf8(version));
    if (!created.Start(taskId, WideToUtf8(url), WideToUtf8(folder))) {
        Log(1, "[ERROR] multi, start task failed! id=[%d].", taskId);
        tasks_.erase(taskId);
        return -1;
    }
    return taskId;
}

bool CMultiTaskManager::CancelTask(int taskId) {
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = tasks_.find(taskId);
    if (found == tasks_.end()) {
        return false;
    }
    found->second->DisableEvents();
    found->second->Cancel();
    return true;
}

bool CMultiTaskManager::ResumeTask(int taskId) {
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = tasks_.find(taskId);
    if (found == tasks_.end()) {
        return false;
    }
    found->second->Resume();
    return true;
}

void CMultiTaskManager::RemoveAllTasks() {
    std::map<std::int32_t, std::unique_ptr<CMultiDownloader>> removed;
    {
        std::lock_guard<std::mutex> guard(lock_);
        removed.swap(tasks_);
        removing_ += static_cast<int>(removed.size());
    }
    // Cancel all first so that the tasks wind down together, then wait for each.
    for (auto& [id, task] : removed) {
        task->Cancel();
    }
    for (auto& [id, task] : removed) {
        Destroy(std::move(task));
    }
}

bool CMultiTaskManager::RemoveTask(int taskId) {
    std::unique_ptr<CMultiDownloader> removed;
    {
        std::lock_guard<std::mutex> guard(lock_);
        const auto found = tasks_.find(taskId);
        if (found == tasks_.end()) {
            return false;
        }
        removed = Take(found);
    }
    Destroy(std::move(removed));
    return true;
}

std::unique_ptr<CMultiDownloader>
CMultiTaskManager::Take(std::map<std::int32_t, std::unique_ptr<CMultiDownloader>>::iterator found) {
    std::unique_ptr<CMultiDownloader> task = std::move(found->second);
    tasks_.erase(found);
    task->Cancel();
    ++removing_;
    return task;
}

void CMultiTaskManager::Destroy(std::unique_ptr<CMultiDownloader> task) {
    // The destructor waits for the download thread (host probing, the digest's
    // pauses, rename retries), which raises the task's end meanwhile; the table's
    // lock is not held, so queries go on.
    task.reset();
    std::lock_guard<std::mutex> guard(lock_);
    --removing_;
}

bool CMultiTaskManager::HasTask(int taskId) {
    std::lock_guard<std::mutex> guard(lock_);
    return taskId == -1 ? !tasks_.empty() || removing_ > 0 : tasks_.count(taskId) != 0;
}

bool CMultiTaskManager::GetTaskProgress(int taskId, std::int64_t& total, std::int64_t& downloaded,
                                        std::int64_t& attempt, std::int32_t& elapsed) {
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = tasks_.find(taskId);
    if (found == tasks_.end()) {
        return false;
    }
    CMultiDownloader& task = *found->second;
    total = task.TotalSize();
    downloaded = task.Downloaded(true);
    attempt = task.Attempt();
    const std::int64_t start = task.AttemptStart();
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const std::int64_t seconds = start > 0 ? now - start : 0;
    elapsed = static_cast<std::int32_t>(seconds < 1 ? 1 : (seconds > INT32_MAX ? INT32_MAX : seconds));
    return true;
}

std::wstring CMultiTaskManager::GetInfoText() {
    return std::wstring();
}

bool CMultiTaskManager::GetTaskTexts(int taskId, std::wstring& url, std::wstring& folder, std::wstring& fileName) {
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = tasks_.find(taskId);
    if (found == tasks_.end()) {
        return false;
    }
    url = Utf8ToWide(found->second->Url());
    folder = Utf8ToWide(found->second->Folder());
    fileName = Utf8ToWide(found->second->FileName());
    return true;
}

} // namespace ns_ZOR
