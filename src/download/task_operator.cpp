// The operator's FIFO queue and worker thread.
#include "download/task_operator.h"

#include <utility>

#include "common/simple_log.h"
#include "download/multi_task_manager.h"

namespace ns_ZOR {

CTaskOperator::~CTaskOperator() {
    Stop();
}

bool CTaskOperator::Start(ITaskManager* manager) {
    std::lock_guard<std::mutex> guard(lock_);
    // The operator can be started only once, and only with a manager.
    if (manager == nullptr || manager_ != nullptr) {
        return false;
    }
    manager_ = manager;
    // manager_ is assigned under the lock before the thread starts, so Run always sees it.
    thread_ = std::thread([this] { Run(); });
    return true;
}

void CTaskOperator::Post(const TaskOperation& operation) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        // The operation is copied into the queue, and the worker is woken after the lock is
        // released.
        queue_.push_back(operation);
    }
    wake_.notify_one();
}

void CTaskOperator::Stop() {
    // If the thread never started or was already joined, Stop returns at once. This also makes the
    // destructor's call harmless.
    if (!thread_.joinable()) {
        return;
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        // stop_ is set under the lock so the waiting worker cannot miss it between its check and
        // its wait.
        stop_ = 1;
    }
    wake_.notify_all();
    thread_.join();
}

void CTaskOperator::Run() {
    for (;;) {
        TaskOperation operation;
        ITaskManager* manager = nullptr;
        {
            std::unique_lock<std::mutex> guard(lock_);
            wake_.wait(guard, [this] { return !queue_.empty() || stop_ != 0; });
            // When stop is seen, the loop ends even if operations are still queued, so those
            // operations are never applied.
            if (manager_ == nullptr || stop_ != 0) {
                break;
            }
            // The operation is moved out, and it is applied after the lock is released, so Post
            // does not block while a manager call runs.
            operation = std::move(queue_.front());
            queue_.pop_front();
            manager = manager_;
        }
        Log(3, "[INFO] handle type=[%d], pid=[%d], taskid=[%d]", operation.type, operation.pid, operation.taskId);
        Apply(*manager, operation);
    }
}

void CTaskOperator::Apply(ITaskManager& manager, const TaskOperation& operation) {
    switch (operation.type) {
    case kOperationCreate:
        manager.CreateTask(operation.url, operation.folder, operation.spare, operation.pid, operation.version,
                           operation.md5, operation.value);
        break;
    case kOperationRemove:
        manager.RemoveTask(operation.taskId);
        break;
    case kOperationCancel:
        manager.CancelTask(operation.taskId);
        break;
    case kOperationResume:
        manager.ResumeTask(operation.taskId);
        break;
    case kOperationRemoveAll:
        manager.RemoveAllTasks();
        break;
    // Operations of an unknown type are logged and skipped, and the loop goes on.
    default:
        Log(2, "[WARN] operator, unknown operation type=[%d].", operation.type);
        break;
    }
}

} // namespace ns_ZOR
