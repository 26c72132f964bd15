// The engine's operation queue: client requests (create, remove, cancel, resume)
// are queued here and applied to the task manager one at a time on a worker thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace ns_ZOR {

class ITaskManager;

enum OperationType : std::int32_t {
    kOperationCreate = 0,
    kOperationRemove = 1,
    kOperationCancel = 2,
    kOperationResume = 3,
    kOperationRemoveAll = 4,
};

// One queued request. Texts are only used by Create.
struct TaskOperation {
    std::int32_t pid = 0;    // Create: the task id; otherwise 0
    std::int32_t taskId = 0; // the task a Remove, Cancel or Resume applies to
    std::int32_t type = -1;  // OperationType; -1 in a fresh record
    std::int32_t value = 0;  // Create: extra integer, passed on
    std::wstring url;
    std::wstring folder;
    std::wstring spare; // third text of AddTask, passed on
    std::wstring md5;
    std::wstring version;
};

class CTaskOperator {
public:
    CTaskOperator() = default;
    // Stops the worker thread (queued operations are dropped).
    ~CTaskOperator();
    CTaskOperator(const CTaskOperator&) = delete;
    CTaskOperator& operator=(const CTaskOperator&) = delete;

    // Binds the task manager and starts the worker. False for a null manager or
    // when one is already bound.
    bool Start(ITaskManager* manager);

    // Copies the record to the back of the queue and wakes the worker.
    void Post(const TaskOperation& operation);

    // Sets the stop flag and waits for the worker; an operation being applied
    // finishes first, operations still queued are dropped. Safe to call twice.
    void Stop();

    // True once Stop has raised the stop flag.
    bool Stopping() const { return stop_.load() != 0; }

private:
    void Run();
    static void Apply(ITaskManager& manager, const TaskOperation& operation);

    std::mutex lock_;
    ITaskManager* manager_ = nullptr;
    std::deque<TaskOperation> queue_;
    std::thread thread_;
    std::condition_variable wake_;
    std::atomic<std::int32_t> stop_{0};
};

} // namespace ns_ZOR
