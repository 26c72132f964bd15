// The task table of the engine: one downloader per task id under one mutex. A
// removed task leaves the table under the mutex and is destroyed outside it, so
// queries never wait for a download to wind down.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace ns_ZOR {

class CMultiDownloader;
class IObserver;

class ITaskManager {
public:
    virtual ~ITaskManager() = default;
    virtual void SetObserver(IObserver* observer) = 0;
    // Tasks in the table plus removed ones still winding down.
    virtual int GetTaskCount() = 0;
    // Replaces any task of the same id and starts a new one; the task id, or -1
    // when the downloader could not be made or started.
    virtual int CreateTask(const std::wstring& url, const std::wstring& folder, const std::wstring& spare, int taskId,
                           const std::wstring& version, const std::wstring& md5, int value) = 0;
    // Events off for good, then the connections are cancelled. False for an unknown id.
    virtual bool CancelTask(int taskId) = 0;
    // Paused connections continue. False for an unknown id.
    virtual bool ResumeTask(int taskId) = 0;
    // Cancels and destroys every task.
    virtual void RemoveAllTasks() = 0;
    // Cancels and destroys the task (its end event, 13, is raised meanwhile). False for an unknown id.
    virtual bool RemoveTask(int taskId) = 0;
    // With -1: whether any task exists (one still winding down included).
    virtual bool HasTask(int taskId) = 0;
    // Total and downloaded bytes (cache included), attempt number and whole seconds
    // since the attempt began (at least 1). False for an unknown id.
    virtual bool GetTaskProgress(int taskId, std::int64_t& total, std::int64_t& downloaded, std::int64_t& attempt,
                                 std::int32_t& elapsed) = 0;
    virtual std::wstring GetInfoText() = 0;
    // False for an unknown id.
    virtual bool GetTaskTexts(int taskId, std::wstring& url, std::wstring& folder, std::wstring& fileName) = 0;
};

class CMultiTaskManager : public ITaskManager {
public:
    CMultiTaskManager();
    // Removes every task, waiting for their threads.
    ~CMultiTaskManager() override;
    CMultiTaskManager(const CMultiTaskManager&) = delete;
    CMultiTaskManager& operator=(const CMultiTaskManager&) = delete;

    void SetObserver(IObserver* observer) override;
    int GetTaskCount() override;
    int CreateTask(const std::wstring& url, const std::wstring& folder, const std::wstring& spare, int taskId,
                   const std::wstring& version, const std::wstring& md5, int value) override;
    bool CancelTask(int taskId) override;
    bool ResumeTask(int taskId) override;
    void RemoveAllTasks() override;
    bool RemoveTask(int taskId) override;
    bool HasTask(int taskId) override;
    bool GetTaskProgress(int taskId, std::int64_t& total, std::int64_t& downloaded, std::int64_t& attempt,
                         std::int32_t& elapsed) override;
    std::wstring GetInfoText() override;
    bool GetTaskTexts(int taskId, std::wstring& url, std::wstring& folder, std::wstring& fileName) override;

private:
    // Takes the task out of the table and cancels it; the caller holds lock_.
    std::unique_ptr<CMultiDownloader> Take(std::map<std::int32_t, std::unique_ptr<CMultiDownloader>>::iterator found);
    // Destroys a task taken out of the table, without lock_: its end may take long.
    void Destroy(std::unique_ptr<CMultiDownloader> task);

    IObserver* observer_ = nullptr;
    std::mutex lock_;
    std::map<std::int32_t, std::unique_ptr<CMultiDownloader>> tasks_;
    int removing_ = 0; // tasks out of the table whose destruction has not ended yet
};

} // namespace ns_ZOR
